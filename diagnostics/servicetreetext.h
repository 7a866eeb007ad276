#pragma once

#include <QString>

struct ServiceRecord;

// What the service tree reads from texts: the entries of the standard list
// and of the CDD catalogue, and the group page's delay.

// "$10 - Diagnostic Session Control", "@FE - Delay": fills the record's id
// and name. A text that does not parse leaves the name empty and the id 0,
// and an empty name adds nothing. Returns whether the name was set.
bool parseStandardMenuText(const QString &text, ServiceRecord &record);

// "22 F1 90 - VIN": fills the id, the request bytes after the id as hex
// text without separators ("F190") and the name; "Create raw value" is the
// customized service without bytes. Returns whether the name was set.
bool parseCddMenuText(const QString &text, ServiceRecord &record);

// The group page's delay in ms: a text that is not a decimal number gives 0;
// a negative number gives -1, which means "keep the delay in force".
int groupDelayFromText(const QString &text);
