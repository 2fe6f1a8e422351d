#pragma once
// Start-up of the client: one instance a user, the application-wide style
// sheet and text codec, the libraries, the translation of the stored
// language, the main window and the notification worker.
#include <QString>
#include <string>

class QApplication;

namespace orvaapp {

// The single-instance name: a socket in the user's runtime folder.
QString singleInstanceName();
// Every label, edit field, check box, combo box, spin box and button: 13 px.
extern const char* const kAppStyleSheet;
// The style sheet and the codec of the locale (UTF-8).
void applyAppSettings(QApplication& app);
// The translation resource of a stored language value.
QString translationForStored(const std::string& stored);
// The whole program; -1 when another instance of the user runs.
int run(int argc, char** argv);

}  // namespace orvaapp
