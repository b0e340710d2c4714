/*
 * Reads and writes whole text files and offers small helpers for the text in them. A read loads
 * the file into one string, which is then cut into lines without their endings; a write joins the
 * lines again and replaces the file in one atomic step. The helpers trim, compare and convert text
 * without reporting errors.
 */
#include "host/bindings/binding_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/atomic_file.h"

int binding_text_read(const char* path, std::string* out) {
    out->clear();
    // open(2) rather than stdio: the file tests interpose it to fail it.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // Failures come back as errno values, 0 meaning success.
    if (fd < 0) return errno;
    char buf[4096];
    int err = 0;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out->append(buf, size_t(n));
        } else if (n == 0) {
            // Only an interrupted read is retried; after another error the partial text is
            // discarded.
            break;
        } else if (errno != EINTR) {
            err = errno;
            out->clear();
            break;
        }
    }
    close(fd);
    return err;
}

bool binding_text_read_lines(const char* path, std::vector<std::string>* lines) {
    lines->clear();
    std::string text;
    const int err = binding_text_read(path, &text);
    // A missing file succeeds with no lines; other errors return false.
    if (err != 0) return err == ENOENT;
    binding_text_split(text, '\n', [lines](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines->emplace_back(line);
    });
    return true;
}

int binding_text_write_lines(const char* path, const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) (out += l) += '\n';
    return psx_write_file_atomic(path, out.data(), out.size());
}

int binding_text_int(std::string_view text) {
    // strtol needs a terminated string, hence the copy. Text without a leading number gives 0, and
    // values outside int saturate.
    const long v = std::strtol(std::string(text).c_str(), nullptr, 10);
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v);
}

std::string_view binding_text_trim(std::string_view s, std::string_view set) {
    const size_t b = s.find_first_not_of(set);
    // Text made up entirely of characters from the set gives an empty view.
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(set) - b + 1);
}

namespace {
// Changes A to Z only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

bool binding_text_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string binding_text_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}
