// The advice after a failure: found by the failure's text where it is shown, one line
// below the text, none where the cause is not known.

#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "manager/FailureAdvice.h"

namespace {

TEST(FailureAdvice, EachKnownCauseGetsItsLineWhereItIsShown) {
  const struct {
    TAdviceSite Site;
    const char* Failure;
    const char* Part;  // of the advice; nullptr: no advice
  } cases[] = {
      {TAdviceSite::JTAGLink, "Нет связи", "\"JTAG MODE\""},
      {TAdviceSite::JTAGLink, "Нет связи", "\"Поиск\""},
      {TAdviceSite::PowerLink, "Нет связи", "режим программирования"},
      {TAdviceSite::JTAGLink, "Связь есть. Ошибка: Неверная команда", nullptr},  // a device answered
      {TAdviceSite::EBootMenu, "Нет ответа от устройства по COM-порту", "выключите и включите терминал"},
      {TAdviceSite::WinCELoad, "Ошибка:  Нет ответа от устройства по COM-порту", "COM-порт"},
      {TAdviceSite::WinCELoad, "Ошибка:  Не получено сообщение \"BootMe\"", "UDP-порт 980"},
      {TAdviceSite::WinCELoad, "Ошибка:  Не получено сообщение \"BootMe\"", "подсети терминала"},
      {TAdviceSite::EBootMenu, "Не получено сообщение \"BootMe\"", nullptr},  // only a load waits for it
      {TAdviceSite::BootLoaderWrite, "Проверка данных не прошла", "запишите его еще раз"},
      {TAdviceSite::BootLoaderWrite, "Операция отменена", "прежде чем выключать терминал"},
      {TAdviceSite::PowerWrite, "Операция отменена", nullptr},
      {TAdviceSite::WinCELoad, "Операция прервана пользователем", nullptr},
  };
  for (const auto& c : cases) {
    const std::string advice = FailureAdvice(c.Site, c.Failure);
    if (!c.Part) {
      EXPECT_EQ(advice, "") << c.Failure;
      EXPECT_EQ(WithAdvice(c.Site, c.Failure), c.Failure);
      continue;
    }
    EXPECT_NE(advice.find(c.Part), std::string::npos) << c.Failure << " -> " << advice;
    EXPECT_EQ(advice.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(WithAdvice(c.Site, c.Failure), std::string(c.Failure) + "\n" + advice) << "the text itself is kept";
  }
}

TEST(FailureAdvice, AnErrorWithAKnownCauseComesOutWithItsAdvice) {
  try {
    RunWithAdvice(TAdviceSite::EBootMenu, [] { throw Exception("Нет ответа от устройства по COM-порту"); });
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), WithAdvice(TAdviceSite::EBootMenu, "Нет ответа от устройства по COM-порту"));
  }
  // A cancellation stays one (it is silent), an unknown cause keeps its own type.
  EXPECT_THROW(RunWithAdvice(TAdviceSite::EBootMenu, [] { throw EAbort(); }), EAbort);
  EXPECT_THROW(RunWithAdvice(TAdviceSite::EBootMenu, [] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_NO_THROW(RunWithAdvice(TAdviceSite::EBootMenu, [] {}));
}

}  // namespace
