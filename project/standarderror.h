#pragma once

class QString;

// What the user must hear of when no window is left to say it (the program
// ending on a signal or from its menu): written to standard error, which
// the terminal, the service manager's journal or a calling script keeps,
// whatever the log configuration says.
namespace StandardError {

// One line; safe from any thread.
void tell(const QString &text);

} // namespace StandardError
