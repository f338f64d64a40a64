/*
 * Drives the wizard's serial pages for a test, from the simulated terminal at one end to the
 * widgets at the other. The usual path is StartSim, MakeSampleImages, ConfigureTask and then
 * OpenConnectionPage, after which the test clicks, chooses and reads. Widgets are looked up by
 * name on each call, so no helper keeps a pointer to a page that may go. The simulator is held in
 * Sim until TearDown.
 */
#include "support/SerialPagesSupport.h"

#include <QDir>

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "bootloader/untJTAGLoader.h"
#include "manager/AppManager.h"
#include "power/untPwrLoader.h"
#include "ui/wizard/fmuMain.h"

void SerialPagesTest::TearDown() {
  // A run that a failed test left going must not outlive its window.
  if (GetJTAGLoader().IsBusy()) GetJTAGLoader().Stop();
  if (GetPwrLoader().IsBusy()) GetPwrLoader().Stop();
  WizardTest::TearDown();
  // The simulator goes last: its destructor removes the COM folder, which must still be there
  // while the loaders stop and the base class tears down.
  Sim.reset();
}

SimProcess& SerialPagesTest::StartSim(std::vector<std::string> args) {
  // On a second call the new simulator starts before the assignment destroys the old one; the
  // export below then names the new folder.
  Sim = std::make_unique<SimProcess>(std::move(args));
  Sim->ExportComDir();
  return *Sim;
}

QString SerialPagesTest::MakeSampleImages() {
  const QString folder = Home.filePath(QStringLiteral("Kelvo-C7"));
  std::string output;
  const int code =
      SimProcess::RunToExit({"make-images", "--model", "7", "--folder", QFile::encodeName(folder).toStdString()}, &output);
  // EXPECT, because ASSERT can only leave a void function. The path is returned even after a
  // failed run.
  EXPECT_EQ(code, 0) << output;
  // As the folder chooser and a Windows user write it: backslashes there.
  return QDir::toNativeSeparators(folder);
}

void SerialPagesTest::ConfigureTask(TTaskKind task, const QString& images) {
  Configure(7, task, 7, images);
  TSysParamsRec& sys = GetAppManager().Params.SysParams;
  // Written after Configure, so that nothing it sets replaces these short values.
  sys.JSearchTimeout = 150;
  sys.MaxRepeatCount = 1;
  sys.JTimeout = 1000;
  sys.JMaxRepeatCount = 2;
}

void SerialPagesTest::OpenConnectionPage() {
  StartWizard();
  ClickNext();  // the task page
  ClickNext();  // the task's connection page
}

QString SerialPagesTest::PageText(const char* memoName) const {
  auto* memo = Child<QPlainTextEdit>(memoName);
  return memo ? memo->toPlainText() : QString();
}

QTreeWidgetItem* SerialPagesTest::Row(const QString& port) const {
  auto* list = Child<QTreeWidget>("lvDevice");
  // The list is tested in the loop condition, so a missing list ends as "no row", just like an
  // unknown port.
  for (int i = 0; list && i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == port) return list->topLevelItem(i);
  return nullptr;
}

QString SerialPagesTest::RowText(const QString& port, int column) const {
  QTreeWidgetItem* row = Row(port);
  // A missing row gives a text such as "<no row COM9>", so a comparison fails with a readable
  // message instead of a null pointer.
  return row ? row->text(column) : QStringLiteral("<no row %1>").arg(port);
}

void SerialPagesTest::Choose(const char* comboName, const QString& text) {
  auto* combo = Child<QComboBox>(comboName);
  ASSERT_NE(combo, nullptr) << comboName;
  const int index = combo->findText(text);
  ASSERT_GE(index, 0) << comboName << " has no " << text.toStdString();
  combo->setCurrentIndex(index);
  // Qt sends activated only for a user's choice, not for setCurrentIndex, so it is emitted by
  // hand. It also goes out when the entry was already current.
  emit combo->activated(index);
}

void SerialPagesTest::Click(const char* buttonName) {
  auto* button = Child<QPushButton>(buttonName);
  ASSERT_NE(button, nullptr) << buttonName;
  // A disabled button would ignore the click and the test would fail later, far from the cause. A
  // failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_TRUE(button->isEnabled()) << buttonName;
  QTest::mouseClick(button, Qt::LeftButton);
}

bool SerialPagesTest::NextEnabled() const { return Button("btnNext")->isEnabled(); }
bool SerialPagesTest::PrevEnabled() const { return Button("btnPrev")->isEnabled(); }

bool SerialPagesTest::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  // qWaitFor keeps the event loop running, so timers and queued signals that may fulfil the
  // condition still arrive.
  return QTest::qWaitFor(condition, timeoutMs);
}

bool SerialPagesTest::SameImage(const QIcon& a, const QIcon& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  // QIcon has no comparison of its own, so both are drawn at 16 x 16 and their pixels compared.
  // Null icons were settled above: two are equal, one alone is not.
  return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

bool SerialPagesTest::SameImage(const QPixmap& a, const QPixmap& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  return a.toImage() == b.toImage();
}
