// UTF-16 host strings and the host's text conversions.
#pragma once

#include <string>

/// The host's string type: UTF-16 code units. Every parameter value and every
/// text exchanged with the host is a ustring.
using ustring = std::u16string;

namespace fl {
namespace i18n {

/// A text converter for one encoding. Only "UTF-8" is supported by this host.
/// Immutable after construction; safe to share between threads.
class Converter {
public:
    /// Throws std::invalid_argument for an encoding other than "UTF-8".
    explicit Converter(const std::string& encoding);
    const std::string& encoding() const { return fEncoding; }

private:
    std::string fEncoding;
};

/// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD, so the result is always
/// valid UTF-8 (and therefore always a valid JSON string body).
std::string to_string(const ustring& text, const Converter& converter);

/// UTF-8 to UTF-16. Every byte sequence that is not valid UTF-8 (bad lead or
/// continuation bytes, overlong forms, surrogates, code points past U+10FFFF)
/// becomes one U+FFFD per maximal invalid subpart.
ustring to_ustring(const std::string& text, const Converter& converter);

/// Conveniences that use a process-wide UTF-8 converter.
std::string to_utf8(const ustring& text);
ustring to_utf16(const std::string& text);

}  // namespace i18n
}  // namespace fl
