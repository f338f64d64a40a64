#pragma once
// What the two Windows CE progress pages (formatting and load) share: the percentage in
// the bar and its label, the status picture beside the result text, and Stop's question.

class QLabel;
class QPlainTextEdit;
class QProgressBar;

// The bar and the label get the percentage capped to 0..100 (a low-level format's
// position runs far beyond its maximum of 1).
void ShowPercent(QProgressBar* bar, QLabel* label, int percent);

// Shows picture index of the progress pages' list in image, at the left of memo, raised
// above the memo's top by the given pixels.
void ShowJobStatus(QLabel* image, int index, const QPlainTextEdit* memo, int raise);

// "Остановить операцию?" with Yes and No, No the default; true for Yes.
bool AskStopOperation();
