/*
 * Checks the text given for errno codes: a Russian one for the codes the program expects, the
 * system's own for others, and the message of the EOSError that a failed file read raises.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "core/Exceptions.h"
#include "platform/Platform.h"

namespace {

TEST(SystemErrorText, TheErrorsTheProgramMeetsReadInRussian) {
  const struct {
    int Code;
    const char* Text;
  } cases[] = {
      {ENOENT, "Не удается найти указанный файл"},
      {EACCES, "Отказано в доступе"},
      {EBUSY, "Запрошенный ресурс занят"},
      {ENOSPC, "Недостаточно места на диске"},
      {EROFS, "Носитель защищен от записи"},
      {EISDIR, "Указанный путь является папкой, а не файлом"},
      {EADDRINUSE, "Обычно разрешается только одно использование адреса сокета (протокол/сетевой адрес/порт)"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SystemErrorText(c.Code), c.Text) << c.Code;
  // Every expected code has a text of its own, none the system's English one.
  for (int code : {EPERM, ENOENT, EINTR, EIO, ENXIO, EAGAIN, EACCES, EBUSY, EEXIST, ENODEV, ENOTDIR, EISDIR,
                   EINVAL, ENOSPC, EROFS, EADDRINUSE, ETIMEDOUT, ECONNREFUSED})
    EXPECT_NE(platform::SystemErrorText(code), std::strerror(code)) << code;
}

// ENOEXEC is not in the lists above, so it falls through to strerror.
TEST(SystemErrorText, AnUnexpectedCodeKeepsTheSystemsText) {
  EXPECT_EQ(platform::SystemErrorText(ENOEXEC), std::strerror(ENOEXEC));
}

TEST(SystemErrorText, AMissingFileSaysSoInTheProgramsForm) {
  try {
    // The folder is missing as well, so opening fails with ENOENT. That is code 2, and the message
    // joins the number with the first text of the table above.
    platform::ReadWholeFile("/nonexistent-folder-of-vorlink/NK.bin");
    ADD_FAILURE() << "read";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.GetMessage(), "Системная ошибка. Код: 2. Не удается найти указанный файл");
  }
}

}  // namespace
