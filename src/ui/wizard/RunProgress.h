#pragma once
// What the three load pages (boot loader, power board, Windows CE) show besides the lines
// of their run: the rate and the time left below them ("12,3 КБ/с, осталось 0:41", the
// totals once the run has ended), from the progress model the CLI's lines use too, and a
// heading that says when the run has ended.

#include <optional>
#include <string>
#include <vector>

#include "comm/ProgressModel.h"

class QLabel;
class TTaskState;

class TRunRateLabel {
 public:
  void SetLabel(QLabel* label) { Label = label; }
  // A new run that moves these files: their sizes are its bytes (a file that cannot be
  // read counts none). The model's clock starts with the first Show.
  void Start(const std::vector<std::string>& files);
  // The label from a reading of the run's state; empty before Start.
  void Show(const TTaskState& state);
  void Clear();

 private:
  QLabel* Label = nullptr;
  std::optional<TProgressModel> Model;
};

// "Дождитесь окончания загрузки" while the run goes, "Загрузка завершена" or "Загрузка не
// выполнена" once it has ended.
void ShowLoadHeading(QLabel* heading, bool finished, bool success);
