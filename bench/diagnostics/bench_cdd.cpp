// Reading a large CDD description: a generated 20 MB file of an ECU with
// thousands of DIDs, routines and DTCs, parsed whole (DOM, every table and
// the service catalogue), and the catalogue model built from it.
#include <diagnostics/cdddata.h>
#include <diagnostics/cddmenumodel.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace {

// Names and descriptions in two languages, as suppliers write them.
QByteArray name(const QString &text)
{
    // The text goes in unescaped, so a caller must not pass &, < or quotes meant as data; an
    // ampersand would make the whole document malformed XML.
    return "<NAME><TUV xml:lang=\"en-US\">" + text.toUtf8() + "</TUV><TUV xml:lang=\"de-DE\">"
        + text.toUtf8() + "</TUV></NAME>\n";
}

QByteArray description(const QString &text)
{
    const QByteArray sentence = text.toUtf8()
        + " as measured by the ECU and reported to the tester in the positive response; "
          "the value is valid only while the ECU is in a session that allows it.";
    return "<DESC><TUV xml:lang=\"en-US\">" + sentence + "</TUV><TUV xml:lang=\"de-DE\">" + sentence
        + "</TUV></DESC>\n";
}

QByteArray service(const QString &serviceName, const QString &shortName)
{
    // Both values are decimal: 34 is request id 0x22, and 98 is 0x62, its positive answer (id +
    // 0x40). The pair is the same for read, write, start and stop services, so they differ only in
    // their names and QUAL.
    return "<SERVICE>" + name(serviceName) + "<SHORTCUTNAME><TUV xml:lang=\"en-US\">"
        + shortName.toUtf8() + "</TUV></SHORTCUTNAME><QUAL>" + shortName.toUtf8()
        + "</QUAL><REQ><CONSTCOMP v=\"34\" bl=\"8\"/></REQ><POS><CONSTCOMP v=\"98\" bl=\"8\"/></POS></SERVICE>\n";
}

// Shaped like a supplier's description: data types with text tables and
// scaling, DIDs of several data objects with read and write services,
// routines with start, stop and results, and the DTC record object.
QByteArray generateCdd(int dids, int routines, int dtcs)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CANDELA>\n<ECUDOC>\n<DATATYPES>\n";
    for (int t = 0; t < 500; ++t) {
        // The bit length cycles through 8, 16, 24 and 32 with t; dt5, for instance, gets 8 * (1 +
        // 1) = 16.
        doc += "<IDENT id=\"dt" + QByteArray::number(t) + "\">" + name(QStringLiteral("Type %1").arg(t))
            + "<CVALUETYPE bl=\"" + QByteArray::number(8 * (1 + t % 4)) + "\" enc=\"uns\" minsz=\"1\" maxsz=\"4\" bo=\"21\"/>"
            + "<PVALUETYPE><UNIT>km/h</UNIT></PVALUETYPE><COMP f=\"0.125\" o=\"-40\"/>\n";
        for (int m = 0; m < 4; ++m)
            doc += "<TEXTMAP s=\"" + QByteArray::number(m) + "\" e=\"" + QByteArray::number(m)
                + "\"><TEXT><TUV xml:lang=\"en-US\">State " + QByteArray::number(m) + "</TUV></TEXT></TEXTMAP>\n";
        doc += "</IDENT>\n";
    }
    doc += "<TEXTTBL id=\"ftb\">" + name(QStringLiteral("FTB"));
    // One text for each value a byte can hold, 0 to 255.
    for (int f = 0; f < 256; ++f)
        doc += "<TEXTMAP s=\"" + QByteArray::number(f) + "\" e=\"" + QByteArray::number(f)
            + "\"><TEXT><TUV xml:lang=\"en-US\">Failure " + QByteArray::number(f) + "</TUV></TEXT></TEXTMAP>\n";
    doc += "</TEXTTBL>\n</DATATYPES>\n<ECUATTS>\n<UNSDEF v=\"2016\">" + name(QStringLiteral("Request CAN-ID"))
        + "</UNSDEF>\n<UNSDEF v=\"2024\">" + name(QStringLiteral("Response CAN-ID")) + "</UNSDEF>\n</ECUATTS>\n";
    doc += "<RECORDDATAOBJ>" + name(QStringLiteral("DTC"));
    // The mask keeps each code within 24 bits. As 7919 is odd, the products stay distinct after
    // masking: d = 2118 gives 16772442, and d = 2119 is the first to wrap, to 3145. The product is
    // an int, so dtcs must stay below about 271,000 or it overflows.
    for (int d = 0; d < dtcs; ++d)
        doc += "<RECORD v=\"" + QByteArray::number((d * 7919) & 0xFFFFFF)
            + "\"><TEXT><TUV xml:lang=\"en-US\">Fault " + QByteArray::number(d) + "</TUV></TEXT></RECORD>\n";
    doc += "</RECORDDATAOBJ>\n<ECU><VAR>\n<DIAGCLASS>" + name(QStringLiteral("Sessions"));
    for (int s = 1; s <= 4; ++s)
        doc += "<DIAGINST>" + name(QStringLiteral("Session %1").arg(s)) + "<STATICVALUE v=\"" + QByteArray::number(s)
            + "\"/>" + service(QStringLiteral("Start"), QStringLiteral("Session %1").arg(s)) + "</DIAGINST>\n";
    doc += "</DIAGCLASS>\n<DIAGCLASS>" + name(QStringLiteral("Identification"));
    // The number is written in decimal, so the first DID reads 4096. With 9000 DIDs the last one
    // is 0x3327; more than 61,440 would no longer fit in 16 bits.
    for (int i = 0; i < dids; ++i) {
        doc += "<DIAGINST>" + name(QStringLiteral("DID %1").arg(i)) + description(QStringLiteral("DID %1").arg(i))
            + "<STATICVALUE v=\""
            + QByteArray::number(0x1000 + i) + "\"/>\n<SIMPLECOMPCONT>\n";
        // The modulus has to equal the number of data types generated above, or dtref would name
        // an id that does not exist. DID 499 refers to dt499, dt0, dt1 and dt2.
        for (int o = 0; o < 4; ++o)
            doc += "<DATAOBJ dtref=\"dt" + QByteArray::number((i + o) % 500) + "\">"
                + name(QStringLiteral("Value %1").arg(o)) + "<QUAL>Value_" + QByteArray::number(o)
                + "</QUAL></DATAOBJ>\n";
        doc += "</SIMPLECOMPCONT>\n" + service(QStringLiteral("Read"), QStringLiteral("Read DID %1").arg(i))
            + service(QStringLiteral("Write"), QStringLiteral("Write DID %1").arg(i)) + "</DIAGINST>\n";
    }
    doc += "</DIAGCLASS>\n<DIAGCLASS>" + name(QStringLiteral("Routine"));
    // Routine numbers start at 0x0200; 3000 of them end at 0x0DB7, below the first DID number.
    for (int r = 0; r < routines; ++r)
        doc += "<DIAGINST>" + name(QStringLiteral("Routine %1").arg(r)) + description(QStringLiteral("Routine %1").arg(r))
            + "<STATICVALUE v=\""
            + QByteArray::number(0x0200 + r) + "\"/>\n" + service(QStringLiteral("Start"), QStringLiteral("Start %1").arg(r))
            + service(QStringLiteral("Stop"), QStringLiteral("Stop %1").arg(r))
            + service(QStringLiteral("Request Results"), QStringLiteral("Results %1").arg(r)) + "</DIAGINST>\n";
    doc += "</DIAGCLASS>\n</VAR></ECU>\n</ECUDOC>\n</CANDELA>\n";
    return doc;
}

struct GeneratedFile
{
    // Deletes the folder and the file in it when destroyed, so path is usable only as long as this
    // object lives.
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;

    GeneratedFile()
    {
        // The filter applies to the whole process and is not put back, so it also quiets the
        // parsing that follows.
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
        path = dir.filePath(QStringLiteral("large.cdd"));
        QFile file(path);
        // If the open fails, size stays 0. The file is closed and flushed when the constructor
        // ends, before a reader can get the path.
        if (file.open(QIODevice::WriteOnly))
            size = file.write(generateCdd(9000, 3000, 20000));
    }
};

const GeneratedFile &largeFile()
{
    // Built on the first call and kept until the process ends. Both benchmarks call this ahead of
    // their timed loops, so generating the file is not measured.
    static GeneratedFile file;
    return file;
}

void BM_ParseCdd20MB(benchmark::State &state)
{
    const GeneratedFile &file = largeFile();
    // One store takes all the parses, so passes after the first start from a store that was
    // already parsed into.
    CddData store;
    for (auto _ : state) {
        store.parseCddFile(file.path);
        if (!store.isLoaded()) {
            // SkipWithError does not leave the loop by itself; the return does, and it also skips
            // the counters below.
            state.SkipWithError("the generated file was not read");
            return;
        }
    }
    // The counters describe the store after the last parse.
    state.counters["MB"] = double(file.size) / (1024 * 1024);
    state.counters["dids"] = store.dids().size();
    state.counters["routines"] = store.routines().size();
    state.counters["dtcs"] = store.dtcs().size();
    state.counters["entries"] = store.identificationServices().size() + store.routineServices().size();
    state.SetBytesProcessed(int64_t(state.iterations()) * file.size);
}
BENCHMARK(BM_ParseCdd20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CatalogueModelOfLargeCdd(benchmark::State &state)
{
    CddData store;
    // Parsed once ahead of the loop, so the timing covers only the model: its construction, the
    // row count and its destruction at the end of each pass.
    store.parseCddFile(largeFile().path);
    for (auto _ : state) {
        CddMenuModel model(&store);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_CatalogueModelOfLargeCdd)->Unit(benchmark::kMillisecond);

} // namespace
