// The page contract: button codes, the controller's moves and their error handling, the
// base form's button lock and its widgets' font families.

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "FakePages.h"
#include "support/GuiTestSupport.h"
#include "core/Exceptions.h"
#include "ui/wizard/BusyStep.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuMain.h"

namespace {

// First -> Second -> First; Second's Back leads to First.
std::vector<TPageRow> TwoPageGraph() {
  return {
      {[] { return new TFakeFirst; }, 1, 0, PageClass<TFakeSecond>(), PageClass<TFakeFirst>()},
      {[] { return new TFakeSecond; }, 2, 3, PageClass<TFakeFirst>(), PageClass<TFakeFirst>()},
  };
}

class PageControllerTest : public WizardTest {
 protected:
  TfmMain& StartFake() {
    Main = std::make_unique<TfmMain>([] { return new TPageController(TwoPageGraph()); });
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    return *Main;
  }
  TFakePage* Page(int index) { return static_cast<TFakePage*>(Main->GetController()->Pages->Items(index)); }
};

TEST_F(PageControllerTest, HelpersSendTheirButtonCodesInOrder) {
  TPageController controller(TwoPageGraph());
  std::vector<std::pair<int, bool>> sent;
  controller.OnButtonState = [&](TPageController* sender, int code, bool value) {
    EXPECT_EQ(sender, &controller);
    sent.emplace_back(code, value);
  };
  TPage* page = controller.Pages->Items(0);
  using Codes = std::vector<std::pair<int, bool>>;
  const struct {
    const char* Name;
    std::function<void()> Call;
    Codes Expected;
  } cases[] = {
      {"EnableNavigation", [&] { page->EnableNavigation(); }, Codes{{0, true}, {1, true}, {2, true}, {4, true}}},
      {"AllowNextOnly", [&] { page->AllowNextOnly(); }, Codes{{0, true}, {2, true}, {4, true}, {1, false}}},
      {"AllowBackOnly", [&] { page->AllowBackOnly(); }, Codes{{0, false}, {1, true}, {5, true}, {3, true}}},
      {"EnableSettings(false)", [&] { page->EnableSettings(false); }, Codes{{6, false}}},
      {"DisableNavigation", [&] { page->DisableNavigation(); }, Codes{{0, false}, {1, false}}},
  };
  for (const auto& c : cases) {
    sent.clear();
    c.Call();
    EXPECT_EQ(sent, c.Expected) << c.Name;
  }
  // A page in no list has no controller and sends nothing.
  TFakeFirst loose;
  sent.clear();
  loose.EnableNavigation();
  EXPECT_TRUE(sent.empty());
}

TEST_F(PageControllerTest, HostAppliesButtonCodes) {
  StartFake();
  QPushButton* next = Button("btnNext");
  QPushButton* prev = Button("btnPrev");
  ClickNext();
  TPage* second = Page(1);
  second->AllowBackOnly();
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(prev->isEnabled());
  EXPECT_TRUE(prev->hasFocus());
  EXPECT_TRUE(prev->isDefault());
  EXPECT_FALSE(next->isDefault());
  // Enter on the page presses the default button of the moment: now Back.
  QTest::keyClick(second, Qt::Key_Return);
  EXPECT_EQ(CurrentPageName(), "TFakeFirst");
  EXPECT_EQ(CaptionText(), "1. ");
  // The first page's show made Next the default again.
  EXPECT_TRUE(next->isDefault());
  QTest::keyClick(Page(0), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(CurrentPageName(), "TFakeSecond");
  second->EnableSettings(false);
  EXPECT_FALSE(Button("btnShowParams")->isEnabled());
  second->EnableSettings(true);
  EXPECT_TRUE(Button("btnShowParams")->isEnabled());
}

TEST_F(PageControllerTest, ErrorOfDoNextIsShownOnceAndTheWizardStays) {
  StartFake();
  const struct {
    std::function<void()> Raise;
    int Boxes;
    const char* Text;
  } cases[] = {
      {[] { throw Exception("Не выбрано ни одно устройство"); }, 1, "Не выбрано ни одно устройство"},
      {[] { throw Exception(""); }, 1, ""},  // an empty message still shows the box
      {[] { throw std::runtime_error("std"); }, 1, "std"},
      {[] { throw EAbort(); }, 0, nullptr},  // cancellation is silent
  };
  for (const auto& c : cases) {
    Modal->Boxes.clear();
    Page(0)->OnDoNext = c.Raise;
    for (int i = 0; i < c.Boxes; ++i) Modal->AnswerBox(QMessageBox::Ok);
    ClickNext();
    EXPECT_EQ(CurrentPageName(), "TFakeFirst");
    ASSERT_EQ(static_cast<int>(Modal->Boxes.size()), c.Boxes);
    if (c.Boxes) {
      EXPECT_EQ(Modal->Boxes[0].Caption, QString::fromUtf8("Произошла ошибка"));
      EXPECT_EQ(Modal->Boxes[0].Text, QString::fromUtf8(c.Text));
      EXPECT_EQ(Modal->Boxes[0].Icon, QMessageBox::Critical);
    }
  }
  EXPECT_EQ(Page(1)->Shown, 0);
}

TEST_F(PageControllerTest, ErrorOfTheNewPagesShowComesAfterTheMove) {
  StartFake();
  Page(1)->OnShow = [] { throw Exception("Порт занят"); };
  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes[0].Caption, QString::fromUtf8("Произошла ошибка"));
  EXPECT_EQ(Modal->Boxes[0].Text, QString::fromUtf8("Порт занят"));
  // The move has happened and the window shows the new page consistently.
  EXPECT_EQ(CurrentPageName(), "TFakeSecond");
  EXPECT_EQ(Main->GetCurrentPage(), Page(1));
  EXPECT_TRUE(Page(1)->isVisible());
  EXPECT_FALSE(Page(0)->isVisible());
  // Silently for a cancellation.
  Page(0)->OnShow = [] { throw EAbort(); };
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TFakeFirst");
  EXPECT_EQ(Modal->Boxes.size(), 1u);
}

TEST_F(PageControllerTest, NextOnTheLastPageReturnsToTheFirstAndShowsItAgain) {
  StartFake();
  EXPECT_EQ(Page(0)->Shown, 1);
  ClickNext();
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TFakeFirst");
  EXPECT_EQ(Page(0)->Shown, 2);
  // Back on the first page keeps it (its PrevPage is itself) without a new show.
  ClickPrev();
  EXPECT_EQ(CurrentPageName(), "TFakeFirst");
  EXPECT_EQ(Page(0)->Shown, 2);
}

TEST_F(PageControllerTest, NextToAClassThatIsNotInTheListKeepsThePage) {
  StartFake();
  Page(0)->NextPage = &QWidget::staticMetaObject;  // no page of that class
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TFakeFirst");
  ASSERT_NE(Main->GetController()->CurrentPage, nullptr);
}

// A step that holds the GUI thread (here a local loop of 200 ms, as the menu settings
// run one): the wait cursor, the page and the buttons greyed, what is clicked or typed
// meanwhile dropped; afterwards all of it as before.
TEST_F(PageControllerTest, ABlockingStepShowsTheWaitAndDropsInputThatLandsMeanwhile) {
  StartFake();
  QPushButton elsewhere(QStringLiteral("elsewhere"));  // another window: input there is dropped too
  int elsewhereClicks = 0;
  QObject::connect(&elsewhere, &QPushButton::clicked, [&] { ++elsewhereClicks; });
  elsewhere.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
  Main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
  auto* edit = new QLineEdit(Page(0));
  edit->show();

  struct {
    bool Seen = false;
    Qt::CursorShape Cursor = Qt::ArrowCursor;
    bool PageEnabled = true, NextEnabled = true, PrevEnabled = true, SettingsEnabled = true, Nested = false;
  } during;
  Page(0)->OnDoNext = [&] {
    const TBusyStep busy(Page(0));
    QTimer::singleShot(0, [&] {
      during.Seen = true;
      during.Cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
      during.PageEnabled = edit->isEnabled();
      during.NextEnabled = Button("btnNext")->isEnabled();
      during.PrevEnabled = Button("btnPrev")->isEnabled();
      during.SettingsEnabled = Button("btnShowParams")->isEnabled();
      {
        const TBusyStep inner(Page(0));  // part of the outer step
      }
      during.Nested = TBusyStep::Active();
      QTest::mouseClick(&elsewhere, Qt::LeftButton);
      QTest::keyClicks(&elsewhere, QStringLiteral(" "));
    });
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
  };
  ClickNext();
  EXPECT_TRUE(during.Seen);
  EXPECT_EQ(during.Cursor, Qt::WaitCursor);
  EXPECT_FALSE(during.PageEnabled);
  EXPECT_FALSE(during.NextEnabled);
  EXPECT_FALSE(during.PrevEnabled);
  EXPECT_FALSE(during.SettingsEnabled);
  EXPECT_TRUE(during.Nested);
  EXPECT_EQ(elsewhereClicks, 0) << "a click during the step is dropped, not carried out afterwards";

  EXPECT_EQ(CurrentPageName(), "TFakeSecond");
  EXPECT_FALSE(TBusyStep::Active());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Button("btnNext")->isEnabled());
  EXPECT_TRUE(Button("btnNext")->hasFocus()) << "the focus that the new page asked for";
  QTest::mouseClick(&elsewhere, Qt::LeftButton);
  EXPECT_EQ(elsewhereClicks, 1) << "input is taken again after the step";

  // A step that fails (silently here: a box would take the focus) leaves everything as
  // before, focus included.
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TFakeFirst");
  edit->setFocus();
  Page(0)->OnDoNext = [&] {
    const TBusyStep busy(Page(0));
    throw EAbort();
  };
  QTest::keyClick(edit, Qt::Key_Return);  // the default button, Next
  EXPECT_EQ(CurrentPageName(), "TFakeFirst");
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Pages whose class the table names are made when first looked up: the window shows with
// the first page alone; each page's InitPage has run before its first show.
TEST_F(PageControllerTest, PagesAreMadeWhenFirstNeededAndInitialisedBeforeUse) {
  TFakePage::Made = 0;
  Main = std::make_unique<TfmMain>([] {
    return new TPageController({
        {[] { return new TFakeFirst; }, 1, 0, PageClass<TFakeSecond>(), PageClass<TFakeFirst>(), PageClass<TFakeFirst>()},
        {[] { return new TFakeSecondDerived; }, 2, 0, PageClass<TFakeFirst>(), PageClass<TFakeFirst>(),
         PageClass<TFakeSecondDerived>()},
        {[] { return new TFakeSecond; }, 3, 0, PageClass<TFakeFirst>(), PageClass<TFakeFirst>(),
         PageClass<TFakeSecond>()},
    });
  });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
  TPages& pages = *Main->GetController()->Pages;
  EXPECT_EQ(TFakePage::Made, 1);
  EXPECT_EQ(pages.MadeCount(), 1);
  EXPECT_EQ(pages.Count(), 3);
  EXPECT_EQ(static_cast<TFakePage*>(pages.Items(0))->InitsWhenFirstShown, 1);

  // Next to TFakeSecond finds the first of that class or derived, the second row, unmade
  // until now; the third stays unmade.
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TFakeSecondDerived");
  EXPECT_EQ(pages.MadeCount(), 2);
  auto* second = static_cast<TFakePage*>(Main->GetController()->CurrentPage);
  EXPECT_EQ(second->InitsWhenFirstShown, 1);
  EXPECT_EQ(second->StepNo, 2);
  EXPECT_EQ(CaptionText(), "2. ");
  // By name too, and by index; every page made once and initialised once.
  EXPECT_EQ(pages.FindByClassName("TFakeSecond"), second);
  TPage* third = pages.Items(2);
  EXPECT_EQ(static_cast<TFakePage*>(third)->Inits, 1);
  EXPECT_EQ(third->StepNo, 3);
  EXPECT_EQ(TFakePage::Made, 3);
  EXPECT_EQ(pages.FindByClass(PageClass<TFakeSecond>()), second);
  EXPECT_EQ(TFakePage::Made, 3);
}

TEST(PagesTest, FindByClassTakesTheFirstOfTheClassOrDerived) {
  TPageController controller({
      {[] { return new TFakeFirst; }, 1, 0, nullptr, nullptr},
      {[] { return new TFakeSecondDerived; }, 2, 0, nullptr, nullptr},
      {[] { return new TFakeSecond; }, 3, 0, nullptr, nullptr},
  });
  TPages& pages = *controller.Pages;
  EXPECT_EQ(pages.FindByClass(PageClass<TFakeSecond>()), pages.Items(1));
  EXPECT_EQ(pages.FindByClass(PageClass<TFakeSecondDerived>()), pages.Items(1));
  EXPECT_EQ(pages.FindByClassName("TFakeSecond"), pages.Items(1));
  EXPECT_EQ(pages.FindByClass(nullptr), nullptr);
  // A page destroyed on its own leaves the list.
  delete pages.Items(1);
  EXPECT_EQ(pages.Count(), 2);
  EXPECT_EQ(pages.FindByClass(PageClass<TFakeSecond>()), pages.Items(1));
  EXPECT_EQ(pages.Items(1)->StepNo, 3);
}

TEST(SizeableFormTest, ReenablingKeepsButtonsThatWereDisabledBefore) {
  TSizeableForm form;
  auto* panel = new QWidget(&form);
  auto* first = new QPushButton(QStringLiteral("1"), panel);
  auto* second = new QPushButton(QStringLiteral("2"), &form);
  auto* off = new QPushButton(QStringLiteral("3"), panel);
  second->move(0, 40);
  off->setEnabled(false);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  second->setFocus();

  form.SetButtonsEnabled(false);
  EXPECT_FALSE(first->isEnabled());
  EXPECT_FALSE(second->isEnabled());
  EXPECT_FALSE(off->isEnabled());
  EXPECT_EQ(form.FocusedButton, second);

  form.SetButtonsEnabled(true);
  EXPECT_TRUE(first->isEnabled());
  EXPECT_TRUE(second->isEnabled());
  EXPECT_FALSE(off->isEnabled()) << "a button disabled before the lock must stay disabled";
  EXPECT_TRUE(second->hasFocus());
  // A second round behaves the same (no tag left behind).
  form.SetButtonsEnabled(false);
  form.SetButtonsEnabled(true);
  EXPECT_TRUE(first->isEnabled());
  EXPECT_FALSE(off->isEnabled());
}

// A widget whose text is in another Windows font than the program's names it in the
// property, and has the installed family for it once its form is shown; the others keep the
// program's font (the wizard's headings: MainWindowTest).
TEST(SizeableFormTest, WidgetsNamingAWindowsFontGetItsInstalledFamilyWhenTheFormShows) {
  const QString programFamily = QApplication::font().family();
  QString other;
  for (const QString& family : QFontDatabase::families())
    if (family != programFamily && !QFontDatabase::isPrivateFamily(family)) {
      other = family;
      break;
    }
  TSizeableForm form;
  auto* named = new QLabel(QStringLiteral("named"), &form);
  named->setProperty(kFontFamilyProperty, other.isEmpty() ? programFamily : other);
  auto* missing = new QLabel(QStringLiteral("missing"), &form);
  missing->setProperty(kFontFamilyProperty, QStringLiteral("No Such Windows Font"));
  auto* plain = new QLabel(QStringLiteral("plain"), &form);
  form.show();
  // Where no other family is installed (wine's offscreen platform), the program's own.
  EXPECT_EQ(named->font().family(), other.isEmpty() ? programFamily : other);
  EXPECT_EQ(missing->font().family(), InstalledFontFamily(QStringLiteral("No Such Windows Font")));
  EXPECT_EQ(plain->font().family(), programFamily);
  // A missing font stands in by the first installed of the metric-compatible ones.
  const QStringList installed = QFontDatabase::families();
  for (const char* standIn : {"Liberation Sans", "Arimo", "DejaVu Sans"})
    if (installed.contains(QLatin1String(standIn))) {
      EXPECT_EQ(InstalledFontFamily(QStringLiteral("No Such Windows Font")), QLatin1String(standIn));
      break;
    }
}

}  // namespace
