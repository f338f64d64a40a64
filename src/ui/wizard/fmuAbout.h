#pragma once
// The about box: the title and version lines passed in, the maker's details, two links.

#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TfmAbout;
}

class TfmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfmAbout(QWidget* owner = nullptr);
  ~TfmAbout() override;

  // The maker's web site and support address, opened by the two links.
  static const char* const kWebAddress;
  static const char* const kSupportMail;

  void lblURLClick();
  void lblSupportMailClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend void ShowAbout(QWidget*, const QString&, const QStringList&);
  std::unique_ptr<Ui::TfmAbout> ui;
};

// Modal about box owned by the given window, with the title and one row per line.
void ShowAbout(QWidget* owner, const QString& title, const QStringList& lines);
