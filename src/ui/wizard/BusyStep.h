#pragma once
// The frame of a step that holds the GUI thread for a while (a boot menu setting on Next,
// a connection check, a rate change): the person sees that the window waits, and nothing
// they click or type meanwhile is carried out afterwards.

#include <QPointer>
#include <QWidget>
#include <memory>

class TBusyStep {
 public:
  // The wait cursor; the page's inputs and the window's buttons greyed, and painted so
  // before the step begins; input that lands meanwhile is dropped. A step inside a step
  // is part of the outer one.
  explicit TBusyStep(QWidget* page);
  // Input queued during the step is thrown away; then the page, the buttons, the focus
  // and the cursor are back as the step left them.
  ~TBusyStep();
  TBusyStep(const TBusyStep&) = delete;
  TBusyStep& operator=(const TBusyStep&) = delete;

  // Whether a step runs now.
  static bool Active();

 private:
  bool Outer = false;
  QPointer<QWidget> Page;
  QPointer<QWidget> Focus;
  std::unique_ptr<QObject> Dropper;
};
