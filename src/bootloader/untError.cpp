/*
 * Turns numeric codes into texts through two tables, one for driver errors and one for device
 * result codes, and throws EDriverError with a given or looked-up message. Both tables are
 * searched by Lookup and differ in the fallback for a code they lack.
 */
#include "bootloader/untError.h"

namespace {

struct TCodeText {
  int32_t Code;
  const char* Text;
};

const TCodeText kDriverErrors[] = {
    {kErrNoContact, "Нет связи"},
    {kErrPortDenied, "Порт недоступен"},
    {kErrAnswerLength, "Неверная длина ответа"},
    {kErrAnswerCode, "Неверный код ответа"},
    {kErrCRC1, "Неверный код CRC1"},
    {kErrCRC2, "Неверный код CRC2"},
};

// Result codes a device returns in byte 5 of its answer.
const TCodeText kResultCodes[] = {
    {0, "Ошибок нет"},
    {1, "Некорректные параметры в команде"},
    {2, "Некорректные параметры в команде для данной реализации КУ ТРК"},
    {3, "Команда не поддерживается в данной реализации КУ ТРК"},
    {4, "В системе нет выбранного РК"},
    {5, "Невозможно задать дозу"},
    {6, "Состояние РК не позволяет выполнить операцию"},
    {8, "Неизвестная команда"},
    {104, "Ошибка CRC"},
};
const char* const kUnknownResult = "Неизвестная ошибка";

// N is deduced from the table, so a new row needs no count changed. Result code 7 has no row and
// gives kUnknownResult; the returned texts are literals and stay valid.
template <size_t N>
const char* Lookup(const TCodeText (&table)[N], int32_t code, const char* otherwise) {
  for (const TCodeText& entry : table)
    if (entry.Code == code) return entry.Text;
  return otherwise;
}

}  // namespace

void RaiseDriverError(int32_t code, const std::string& message) {
  throw EDriverError(code, message);
}

void RaiseDriverError(int32_t code) { RaiseDriverError(code, DriverErrorMessage(code)); }

const char* DriverErrorMessage(int32_t code) { return Lookup(kDriverErrors, code, ""); }

const char* ResultCodeText(int32_t code) { return Lookup(kResultCodes, code, kUnknownResult); }
