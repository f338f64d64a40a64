/*
 * Turns a failure's text into advice by searching one table for a row with the same site whose
 * text occurs in the failure. WithAdvice appends the result to the failure, and RunWithAdvice does
 * the same to exceptions passing through it. BootLoaderRunSite picks the site from the task's
 * state.
 */
#include "manager/FailureAdvice.h"

#include "comm/TaskState.h"
#include "core/Exceptions.h"

namespace {

const char* const kMenuAdvice =
    "Вернитесь на шаг 3, выключите и включите терминал; проверьте, что выбран COM-порт, к которому он подключен.";

// A row applies when the failure contains its text ("" applies to any failure there).
const struct {
  TAdviceSite Site;
  // Matched as an exact, case-sensitive substring, so rewording an error message where it is
  // raised silently loses its advice.
  const char* Text;
  const char* Advice;
} kAdvice[] = {
    {TAdviceSite::JTAGLink, "Нет связи",
     "Проверьте кабель, надпись \"JTAG MODE\" на дисплее покупателя и скорость или найдите терминал кнопкой \"Поиск\"."},
    {TAdviceSite::PowerLink, "Нет связи",
     "Проверьте кабель, режим программирования и скорость или найдите терминал кнопкой \"Поиск\"."},
    {TAdviceSite::PowerWrite, "Нет связи",
     "Проверьте кабель и режим программирования, затем вернитесь на шаг 3 и проверьте связь."},
    {TAdviceSite::EBootMenu, "Нет ответа от устройства по COM-порту", kMenuAdvice},
    {TAdviceSite::WinCELoad, "Нет ответа от устройства по COM-порту", kMenuAdvice},
    {TAdviceSite::WinCELoad, "Не получено сообщение \"BootMe\"",
     "Проверьте кабель Ethernet, адрес сетевого адаптера компьютера (он должен быть в подсети терминала) и не "
     "закрыт ли брандмауэром UDP-порт 980."},
    // Whatever ended it, the boot ROM is left erased or half written.
    {TAdviceSite::BootLoaderWrite, "",
     "Загрузчик в терминале стерт: запишите его еще раз, прежде чем выключать терминал."},
};

}  // namespace

std::string FailureAdvice(TAdviceSite site, const std::string& failure) {
  // The first match wins, so a site's narrower texts must stand before a broader one. find("")
  // returns 0, which is why the BootLoaderWrite row takes even an empty failure.
  for (const auto& row : kAdvice)
    if (row.Site == site && failure.find(row.Text) != std::string::npos) return row.Advice;
  return "";
}

// The result still contains the matched text, so a second pass at the same site would append the
// advice again.
std::string WithAdvice(TAdviceSite site, const std::string& failure) {
  const std::string advice = FailureAdvice(site, failure);
  return advice.empty() ? failure : failure + "\n" + advice;
}

TAdviceSite BootLoaderRunSite(const TTaskState& state) {
  // Not the position: an erase whose answer never came may still have been carried out.
  return state.GetDeviceChanged() ? TAdviceSite::BootLoaderWrite : TAdviceSite::JTAGLink;
}

void RunWithAdvice(TAdviceSite site, const std::function<void()>& step) {
  try {
    step();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // A bare throw keeps the original exception type; the replacement below is a plain Exception,
    // so callers can no longer catch an advised error by its own type.
    if (FailureAdvice(site, e.what()).empty()) throw;
    throw Exception(WithAdvice(site, e.what()));
  }
}
