#include "platform/card_trace_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text_helpers.h"

namespace qvl {
namespace {

std::string Masked(size_t length) {
  return length == 0 ? "none" : "<" + std::to_string(length) + " bytes masked>";
}

std::string Now() {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S.%fZ");
  std::string line = text != nullptr ? text : "";
  g_free(text);
  g_date_time_unref(now);
  return line;
}

}  // namespace

std::unique_ptr<CardTraceFile> CardTraceFile::Open(const std::string& path, std::string* error) {
  // Non-blocking: a FIFO planted at the path must not hold the session.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    *error = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "it is not a regular file";
    return nullptr;
  }
  return std::unique_ptr<CardTraceFile>(new CardTraceFile(fd));
}

CardTraceFile::~CardTraceFile() {
  close(fd_);
}

void CardTraceFile::Record(const TracedExchange& exchange) {
  const std::string line = Now() + " " + TraceLine(exchange) + "\n";
  // One write per line: appends of whole lines never interleave.
  ssize_t written = 0;
  do {
    written = write(fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

std::string TraceLine(const TracedExchange& exchange) {
  char rc[16];
  std::snprintf(rc, sizeof rc, "%08" PRIX32, static_cast<uint32_t>(exchange.rc));
  std::string line = std::string("rc=") + rc + " header=" + BytesToHex(exchange.header) + " data=";
  line += exchange.shown_data ? BytesToHex(*exchange.shown_data) : Masked(exchange.data_length);
  line += " resp=" + std::to_string(exchange.response_length) +
          " resp-data=" + Masked(exchange.response_data_length()) + " sw=";
  if (exchange.status) {
    const uint8_t status[2] = {static_cast<uint8_t>(*exchange.status >> 8),
                               static_cast<uint8_t>(*exchange.status & 0xFF)};
    line += BytesToHex(status);
  } else {
    line += "none";
  }
  return line;
}

std::unique_ptr<CardTrace> OpenTraceFromEnvironment() {
  const char* path = std::getenv(kTraceEnv);
  if (path == nullptr || *path == '\0') return nullptr;
  std::string error;
  std::unique_ptr<CardTraceFile> trace = CardTraceFile::Open(path, &error);
  if (!trace) {
    std::fprintf(stderr, "quorvel-atm: the card trace %s cannot be opened (%s); no trace kept\n",
                 path, error.c_str());
  }
  return trace;
}

}  // namespace qvl
