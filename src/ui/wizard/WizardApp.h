#pragma once
// Start-up of the wizard's GUI application: title, fonts, pictures, and the drain of the
// main-thread queue from the Qt event loop.

class QApplication;
class QString;
class QWidget;

// Title "Vorlink", Qt's own Russian texts, the forms' font ("MS Sans Serif" 8 pt, see
// InstalledFontFamily), resources.
void InitWizardApplication(QApplication& app);

// The family that stands for a Windows font the forms were laid out with: the font itself
// where it is installed, else the first installed of the metric-compatible Liberation Sans,
// Arimo and DejaVu Sans (so the fixed layouts do not clip their texts), else the name.
QString InstalledFontFamily(const QString& windowsFamily);

// The forms name no family in their fonts: a widget whose text is in another Windows font
// than the program's carries its name in the property "fontFamily" (the headings' "Arial"),
// and gets InstalledFontFamily of it here. A family named in the form itself would be looked
// up before any stand-in, and Qt answers a name it does not have with fontconfig's sorted
// list of every font, about 0.5 ms for each name and script at the start.
inline constexpr const char* kFontFamilyProperty = "fontFamily";
void ApplyFontFamilies(QWidget* root);

// Calls posted to the main-thread queue from any thread are run by the Qt event loop:
// each post schedules a queued drain on the GUI thread.
void ConnectMainThreadQueue();
void DisconnectMainThreadQueue();
