#pragma once
// Small pages for the controller's own tests: their DoNext and FormShow do what the test
// tells them, and they count their visits.

#include <functional>

#include "ui/wizard/PageController.h"

class TFakePage : public TPage {
  Q_OBJECT

 public:
  explicit TFakePage(QWidget* owner = nullptr) : TPage(owner) { ++Made; }
  std::function<void()> OnDoNext;
  std::function<void()> OnShow;
  int Shown = 0;
  int Inits = 0;
  int InitsWhenFirstShown = -1;
  static inline int Made = 0;
  void InitPage() override { ++Inits; }
  void DoNext() override {
    if (OnDoNext) OnDoNext();
  }

 protected:
  void FormShow() override {
    if (Shown == 0) InitsWhenFirstShown = Inits;
    ++Shown;
    EnableNavigation();
    if (OnShow) OnShow();
  }
};

class TFakeFirst : public TFakePage {
  Q_OBJECT
 public:
  using TFakePage::TFakePage;
};

class TFakeSecond : public TFakePage {
  Q_OBJECT
 public:
  using TFakePage::TFakePage;
};

// Derives from TFakeSecond: FindByClass of TFakeSecond may find it.
class TFakeSecondDerived : public TFakeSecond {
  Q_OBJECT
 public:
  using TFakeSecond::TFakeSecond;
};
