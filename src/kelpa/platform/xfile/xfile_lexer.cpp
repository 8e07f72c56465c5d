#include <kelpa/platform/xfile/xfile_lexer.hpp>

#include <kelpa/common/portable.hpp>
#include <kelpa/platform/xfile/xfile_error.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace kelpa::d3d::xfile {

namespace {

bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// What ends a name or a number: a space or control byte, or punctuation.
constexpr std::array<bool, 256> kDelimiters = [] {
    std::array<bool, 256> d{};
    for (int c = 0; c <= ' '; ++c)
        d[c] = true;
    for (const char c : std::string_view("{},;()[]<>\""))
        d[static_cast<uint8_t>(c)] = true;
    return d;
}();

bool isDelimiter(uint8_t c) {
    return kDelimiters[c];
}

constexpr std::array<bool, 256> kNumberBytes = [] {
    std::array<bool, 256> d{};
    for (const char c : std::string_view("0123456789.eE+-"))
        d[static_cast<uint8_t>(c)] = true;
    return d;
}();

// What a byte between tokens begins, for skipping a body without reading its tokens.
enum class Skip : uint8_t { Space, Open, Close, Quote, Hash, Slash, Dot, Digit, Word };

constexpr std::array<Skip, 256> kSkipClass = [] {
    std::array<Skip, 256> k{};
    k.fill(Skip::Word);
    for (int c = 0; c <= ' '; ++c)
        k[c] = Skip::Space;
    for (const char c : std::string_view(",;()[]<>"))
        k[static_cast<uint8_t>(c)] = Skip::Space;
    for (const char c : std::string_view("0123456789+-"))
        k[static_cast<uint8_t>(c)] = Skip::Digit;
    k['{'] = Skip::Open;
    k['}'] = Skip::Close;
    k['"'] = Skip::Quote;
    k['#'] = Skip::Hash;
    k['/'] = Skip::Slash;
    k['.'] = Skip::Dot;
    return k;
}();

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Whether a decimal number that does not fit a double is too small for one rather than too
// large: where its first significant digit stands, shifted by its exponent.
bool underflows(std::string_view s) {
    const std::size_t e = s.find_first_of("eE");
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = s.substr(e + 1);
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (r.ec == std::errc::result_out_of_range)
            exponent = digits[0] == '-' ? INT32_MIN : INT32_MAX;
        exponent = std::clamp<int64_t>(exponent, INT32_MIN, INT32_MAX);
    }
    // Significant digits before the point, or else zeros after it before the first other digit.
    int64_t whole = 0, zeros = 0;
    bool point = false, significant = false;
    for (const char ch : s.substr(0, e)) {
        if (ch == '.') {
            point = true;
        } else if (isDigit(static_cast<uint8_t>(ch))) {
            significant = significant || ch != '0';
            if (!point && significant) ++whole;
            if (point && !significant && whole == 0) ++zeros;
        }
    }
    if (!significant) return true;
    const int64_t magnitude = (whole > 0 ? whole - 1 : -(zeros + 1)) + exponent;
    return magnitude < 0;
}

// Binary token numbers of the format.
enum : uint16_t {
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 10,
    kCBrace = 11,
    kOParen = 12,
    kDot = 18,
    kComma = 19,
    kSemicolon = 20,
    kTemplate = 31,
    kFirstKeyword = 40, // WORD .. ARRAY
    kLastKeyword = 52,
};

} // namespace

Lexer::Lexer(std::span<const uint8_t> header, Source& body, uint64_t bodySize,
             std::size_t bufferBytes)
    : source_(body), size_(bodySize), buf_(std::max<std::size_t>(bufferBytes, 1)) {
    if (header.size() < 16) bad("file too short for a header");
    auto field = [&](std::size_t at) {
        return std::string_view(reinterpret_cast<const char*>(header.data()) + at, 4);
    };
    if (field(0) != "xof ") bad("not an .x file");
    for (char c : field(4))
        if (!isDigit(static_cast<uint8_t>(c))) bad("bad version in header");
    const std::string_view format = field(8);
    if (format == "txt ")
        binary_ = false;
    else if (format == "bin ")
        binary_ = true;
    else if (format == "tzip" || format == "bzip")
        bad("compressed .x files are not supported");
    else
        bad("unknown format in header");
    const std::string_view floats = field(12);
    if (floats == "0032")
        floatSize_ = 4;
    else if (floats == "0064")
        floatSize_ = 8;
    else
        bad("bad float size in header");
}

// Brings in more of the body, keeping the bytes from `keep` on (moved to the front); false at
// the end. A token that fills the buffer grows it, up to the longest token.
bool Lexer::more(std::size_t keep) {
    if (ended_) return false;
    if (keep > 0) {
        std::memmove(buf_.data(), buf_.data() + keep, end_ - keep);
        base_ += keep;
        pos_ -= keep;
        end_ -= keep;
    }
    if (end_ == buf_.size()) {
        // The longest token, its quotes or the byte after it.
        constexpr std::size_t kLargest = kMaxTokenBytes + 2;
        if (buf_.size() >= kLargest) tooLong();
        buf_.resize(std::min(2 * buf_.size(), kLargest));
    }
    // Filled as far as it goes, so that a long token is scanned again only as often as the
    // buffer fills.
    const std::size_t before = end_;
    while (end_ < buf_.size()) {
        const std::size_t got = source_.read(buf_.data() + end_, buf_.size() - end_);
        if (got == 0) {
            ended_ = true;
            break;
        }
        end_ += got;
    }
    return end_ > before;
}

void Lexer::tooLong() {
    bad("a name, string or number longer than the " + std::to_string(kMaxTokenBytes) +
        " bytes one may have");
}

// Tokens are read into the one the lexer holds and handed out by reference: copying one just
// written, field by field, would cost more than reading it.
const Token& Lexer::peek() {
    if (!hasPeeked_) {
        lex(token_);
        hasPeeked_ = true;
    }
    return token_;
}

const Token& Lexer::next() {
    if (hasPeeked_)
        hasPeeked_ = false;
    else
        lex(token_);
    return token_;
}

uint64_t Lexer::maxValuesLeft() const {
    const uint64_t extra = hasPeeked_ ? 1 : 0;
    // Text values need a character each and a separator between them; binary ones four bytes
    // (a list element; a lone integer token takes six).
    if (binary_) return extra + listLeft_ + bytesLeft() / 4;
    return extra + (bytesLeft() + 1) / 2;
}

void Lexer::lex(Token& t) {
    if (binary_)
        lexBinary(t);
    else
        lexText(t);
}

void Lexer::need(std::size_t n) {
    if (end_ - pos_ >= n) return;
    if (n > bytesLeft()) bad("unexpected end of file");
    while (end_ - pos_ < n)
        if (!more(pos_)) bad("unexpected end of file");
}

uint16_t Lexer::u16() {
    need(2);
    const uint16_t v = static_cast<uint16_t>(buf_[pos_] | (buf_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

uint32_t Lexer::u32() {
    need(4);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | buf_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
}

void Lexer::listValue(Token& t) {
    --listLeft_;
    if (listKind_ == Tok::Integer) {
        t.kind = Tok::Integer;
        t.integer = u32();
        t.real = static_cast<double>(t.integer);
    } else {
        t.kind = Tok::Float;
        if (floatSize_ == 4) {
            t.real = bitCast<float>(u32());
        } else {
            const uint64_t lo = u32();
            const uint64_t hi = u32();
            t.real = bitCast<double>(lo | (hi << 32));
        }
    }
}

void Lexer::lexBinary(Token& t) {
    // Empty lists are legal; skipping them is a loop, never a recursion.
    while (listLeft_ == 0) {
        if (pos_ >= end_ && !more(end_)) return (void)(t.kind = Tok::End);
        const uint16_t id = u16();
        switch (id) {
        case kName:
        case kString: {
            const uint32_t count = u32();
            if (count > bytesLeft()) bad("unexpected end of file");
            if (count > kMaxTokenBytes) tooLong();
            need(count);
            t.kind = id == kName ? Tok::Name : Tok::String;
            t.text = std::string_view(reinterpret_cast<const char*>(buf_.data()) + pos_, count);
            pos_ += count;
            // A string's terminating comma or semicolon follows as a token of its own.
            return;
        }
        case kInteger:
            t.kind = Tok::Integer;
            t.integer = u32();
            t.real = static_cast<double>(t.integer);
            return;
        case kGuid:
            need(16);
            pos_ += 16;
            return (void)(t.kind = Tok::Guid);
        case kIntegerList:
        case kFloatList: {
            const uint32_t count = u32();
            const std::size_t size = id == kIntegerList ? 4 : floatSize_;
            if (count > bytesLeft() / size) bad("list longer than the file");
            listKind_ = id == kIntegerList ? Tok::Integer : Tok::Float;
            listLeft_ = count;
            break;
        }
        case kOBrace:
            return (void)(t.kind = Tok::OBrace);
        case kCBrace:
            return (void)(t.kind = Tok::CBrace);
        case kComma:
            return (void)(t.kind = Tok::Comma);
        case kSemicolon:
            return (void)(t.kind = Tok::Semicolon);
        case kTemplate:
            return (void)(t.kind = Tok::Template);
        default:
            if ((id >= kOParen && id <= kDot) || (id >= kFirstKeyword && id <= kLastKeyword))
                return (void)(t.kind = Tok::Other);
            bad("unknown binary token");
        }
    }
    listValue(t);
}

// Past the spaces (and control bytes) at `pos_` in the buffer, eight at a time where it can.
void Lexer::skipSpaces() {
    const uint8_t* p = buf_.data() + pos_;
    const uint8_t* const end = buf_.data() + end_;
    constexpr uint64_t kAdd = 0x5F5F5F5F5F5F5F5Full; // takes a byte above ' ' to 0x80 or more
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (uint64_t w; end - p >= 8; p += 8) {
        std::memcpy(&w, p, 8);
        if (((w + kAdd) | w) & kHigh) break;
    }
    while (p < end && *p <= ' ')
        ++p;
    pos_ = static_cast<std::size_t>(p - buf_.data());
}

void Lexer::skipSeparatorBytes() {
    for (;;) {
        skipSpaces();
        while (pos_ < end_ && (buf_[pos_] == ',' || buf_[pos_] == ';'))
            ++pos_;
        if (pos_ < end_) {
            if (buf_[pos_] > ' ') return;
        } else if (!more(end_)) {
            return;
        }
    }
}

void Lexer::skipSeparators() {
    for (;;) {
        if (!hasPeeked_ && !binary_) skipSeparatorBytes();
        const Tok k = peek().kind;
        if (k != Tok::Comma && k != Tok::Semicolon) return;
        hasPeeked_ = false;
    }
}

// Braces count where the tokens would have them: not inside strings, comments or names. A
// '#' ends a number and starts a comment, but after "1." it is the C runtime's "1.#INF".
void Lexer::skipBody(int depth, int maxDepth) {
    int level = depth;
    auto closes = [&](Tok k) {
        if (k == Tok::End) bad("unexpected end of file");
        if (k == Tok::OBrace && ++level > maxDepth) bad("objects nested too deeply");
        return k == Tok::CBrace && --level < depth;
    };
    if (hasPeeked_) {
        hasPeeked_ = false;
        if (closes(token_.kind)) return;
    }
    if (binary_) {
        while (!closes(next().kind)) {
        }
        return;
    }
    // Where the bytes stand between one buffer and the next.
    enum class In : uint8_t { Between, Word, Number, String, Comment };
    In in = In::Between;
    uint8_t last = 0; // the latest byte of a number
    for (;;) {
        if (pos_ >= end_ && !more(end_))
            bad(in == In::String ? "unterminated string" : "unexpected end of file");
        // The bytes are scanned through locals: stores through a byte pointer could change
        // the lexer's own fields, so the compiler would reload them at every byte.
        const uint8_t* const b = buf_.data();
        const std::size_t n = end_;
        std::size_t i = pos_;
        // The byte after `at`: -1 past the end of the file, -2 while the buffer lacks it.
        auto after = [&](std::size_t at) -> int {
            return at + 1 < n ? b[at + 1] : (ended_ ? -1 : -2);
        };
        bool refill = false;
        while (i < n && !refill) {
            switch (in) {
            case In::Between: {
                const uint8_t c = b[i];
                switch (kSkipClass[c]) {
                case Skip::Space:
                    for (++i; i < n && kSkipClass[b[i]] == Skip::Space;)
                        ++i;
                    break;
                case Skip::Open:
                    ++i;
                    if (++level > maxDepth) bad("objects nested too deeply");
                    break;
                case Skip::Close:
                    ++i;
                    if (--level < depth) {
                        pos_ = i;
                        return;
                    }
                    break;
                case Skip::Quote:
                    ++i;
                    in = In::String;
                    break;
                case Skip::Hash:
                    ++i;
                    in = In::Comment;
                    break;
                case Skip::Slash: {
                    const int a = after(i);
                    if (a == -2) {
                        refill = true;
                        break;
                    }
                    i += a == '/' ? 2 : 1;
                    in = a == '/' ? In::Comment : In::Word;
                    break;
                }
                case Skip::Dot: {
                    const int a = after(i);
                    if (a == -2) {
                        refill = true;
                        break;
                    }
                    ++i;
                    if (a >= 0 && isDigit(static_cast<uint8_t>(a))) {
                        in = In::Number;
                        last = c;
                    }
                    break;
                }
                case Skip::Digit:
                    ++i;
                    in = In::Number;
                    last = c;
                    break;
                case Skip::Word:
                    ++i;
                    in = In::Word;
                    break;
                }
                break;
            }
            case In::Word:
                while (i < n && !kDelimiters[b[i]])
                    ++i;
                if (i < n) in = In::Between;
                break;
            case In::Number: {
                while (i < n && kNumberBytes[b[i]])
                    last = b[i++];
                if (i == n) break;
                const uint8_t d = b[i];
                if (d == '#') {
                    // "1.#IND00" runs on as one word; any other '#' starts a comment.
                    if (last == '.') ++i;
                    in = last == '.' ? In::Word : In::Between;
                } else if (d == '/') {
                    const int a = after(i);
                    if (a == -2) {
                        refill = true;
                        break;
                    }
                    in = a == '/' ? In::Between : In::Word;
                } else {
                    // A name may begin like a number ("01_-_Default").
                    in = kDelimiters[d] ? In::Between : In::Word;
                }
                break;
            }
            case In::String:
                while (i < n && b[i] != '"')
                    ++i;
                if (i < n) {
                    ++i;
                    in = In::Between;
                }
                break;
            case In::Comment:
                while (i < n && b[i] != '\n' && b[i] != '\r')
                    ++i;
                if (i < n) in = In::Between;
                break;
            }
        }
        pos_ = i;
        // A byte to look at lies past the buffer: bring it in (at the end of the file,
        // `after` then answers -1).
        if (refill) more(pos_);
    }
}

void Lexer::lexText(Token& t) {
    for (;;) {
        // Spaces and comments, refilled as they run: none of them is kept.
        for (;;) {
            skipSpaces();
            if (pos_ >= end_) {
                if (!more(end_)) return (void)(t.kind = Tok::End);
                continue;
            }
            const uint8_t c = buf_[pos_];
            switch (c) { // the commonest tokens, straight away
            case ';':
                ++pos_;
                return (void)(t.kind = Tok::Semicolon);
            case ',':
                ++pos_;
                return (void)(t.kind = Tok::Comma);
            case '{':
                ++pos_;
                return (void)(t.kind = Tok::OBrace);
            case '}':
                ++pos_;
                return (void)(t.kind = Tok::CBrace);
            default:
                break;
            }
            if (c == '/' && pos_ + 1 >= end_ && more(pos_)) continue; // a comment, or not?
            if (c != '#' && (c != '/' || pos_ + 1 >= end_ || buf_[pos_ + 1] != '/')) break;
            // A comment runs to the end of its line, whichever line end the file uses.
            for (;;) {
                while (pos_ < end_ && buf_[pos_] != '\n' && buf_[pos_] != '\r')
                    ++pos_;
                if (pos_ < end_ || !more(end_)) break;
            }
        }
        const std::size_t start = pos_;
        if (textToken(t)) return;
        // The token runs on past the buffer: again, with more of it there.
        pos_ = start;
        more(start);
    }
}

// One token from `pos_`, which is not a space; false, having read nothing it keeps, when the
// token may run on past what the buffer holds.
bool Lexer::textToken(Token& t) {
    const std::size_t size = end_;
    const char* base = reinterpret_cast<const char*>(buf_.data());
    const uint8_t c = buf_[pos_];
    const std::size_t start = pos_;
    switch (c) {
    case '{':
        ++pos_;
        t.kind = Tok::OBrace;
        return true;
    case '}':
        ++pos_;
        t.kind = Tok::CBrace;
        return true;
    case ',':
        ++pos_;
        t.kind = Tok::Comma;
        return true;
    case ';':
        ++pos_;
        t.kind = Tok::Semicolon;
        return true;
    case '(':
    case ')':
    case '[':
    case ']':
    case '>':
        ++pos_;
        t.kind = Tok::Other;
        return true;
    case '"': {
        const void* close = std::memchr(base + start + 1, '"', size - start - 1);
        if (!close) {
            if (!ended_) return false;
            bad("unterminated string");
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(close) - base);
        if (end - start - 1 > kMaxTokenBytes) tooLong();
        t.kind = Tok::String;
        t.text = std::string_view(base + start + 1, end - start - 1);
        pos_ = end + 1;
        return true;
    }
    case '<': {
        // <XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX>, with any spacing inside.
        ++pos_;
        while (pos_ < size && pos_ - start <= 64 && buf_[pos_] != '>') {
            const uint8_t g = buf_[pos_];
            const bool hex = isDigit(g) || (g >= 'a' && g <= 'f') || (g >= 'A' && g <= 'F');
            if (!hex && g != '-' && g > ' ') bad("bad GUID");
            ++pos_;
        }
        if (cut()) return false;
        if (pos_ >= size || buf_[pos_] != '>') bad("unterminated GUID");
        ++pos_;
        t.kind = Tok::Guid;
        return true;
    }
    default:
        break;
    }

    if (c == '.' && pos_ + 1 >= size && !ended_) return false;
    const bool number = isDigit(c) || c == '-' || c == '+' ||
                        (c == '.' && pos_ + 1 < size && isDigit(buf_[pos_ + 1]));
    if (number) {
        bool real = false;
        while (pos_ < size) {
            const uint8_t d = buf_[pos_];
            if (d == '.' || d == 'e' || d == 'E')
                real = true;
            else if (!isDigit(d) && d != '-' && d != '+')
                break;
            ++pos_;
        }
        if (cut()) return false;
        if (pos_ - start > kMaxTokenBytes) tooLong();
        if (pos_ < size && buf_[pos_] == '#' && buf_[pos_ - 1] == '.') return notANumber(start, t);
        if (pos_ < size && buf_[pos_] == '/' && pos_ + 1 >= size && !ended_) return false;
        // A name may begin like a number ("01_-_Default"): it runs on past the digits. A
        // comment may follow a number straight away.
        const bool comment =
            pos_ < size &&
            (buf_[pos_] == '#' || (buf_[pos_] == '/' && pos_ + 1 < size && buf_[pos_ + 1] == '/'));
        if (pos_ < size && !isDelimiter(buf_[pos_]) && !comment) return name(start, t);
        const char* first = base + start;
        const char* last = base + pos_;
        if (*first == '+') ++first;
        if (real) {
            t.kind = Tok::Float;
            const auto r = parseDouble(first, last, t.real);
            // Too small for a double is 0; too large stays an error.
            const bool tiny =
                r.ec == std::errc::result_out_of_range && r.ptr == last &&
                underflows(std::string_view(first, static_cast<size_t>(last - first)));
            if (tiny)
                t.real = *first == '-' ? -0.0 : 0.0;
            else if (r.ec != std::errc() || r.ptr != last)
                bad("bad number");
        } else {
            t.kind = Tok::Integer;
            const auto r = std::from_chars(first, last, t.integer);
            if (r.ec != std::errc() || r.ptr != last) bad("bad number");
            t.real = static_cast<double>(t.integer);
        }
        return true;
    }
    if (c == '.') {
        ++pos_;
        t.kind = Tok::Other;
        return true;
    }

    return name(start, t);
}

bool Lexer::name(std::size_t start, Token& t) {
    while (pos_ < end_ && !isDelimiter(buf_[pos_]))
        ++pos_;
    if (cut()) return false;
    if (pos_ - start > kMaxTokenBytes) tooLong();
    t.text = std::string_view(reinterpret_cast<const char*>(buf_.data()) + start, pos_ - start);
    t.kind = equalsNoCase(t.text, "template") ? Tok::Template : Tok::Name;
    return true;
}

// What the C runtime prints for a value an exporter failed to compute: "-1.#IND00",
// "1.#QNAN0", "1.#INF00". No number is right there, and an infinite one would spoil bounds,
// normals and lighting alike, so each reads as 0. `pos_` is at the '#'.
bool Lexer::notANumber(std::size_t start, Token& t) {
    const std::size_t hash = ++pos_;
    while (pos_ < end_ && !isDigit(buf_[pos_]) && !isDelimiter(buf_[pos_]))
        ++pos_;
    if (cut()) return false;
    const std::string_view word(reinterpret_cast<const char*>(buf_.data()) + hash, pos_ - hash);
    while (pos_ < end_ && isDigit(buf_[pos_]))
        ++pos_;
    if (cut()) return false;
    const bool known = equalsNoCase(word, "IND") || equalsNoCase(word, "QNAN") ||
                       equalsNoCase(word, "SNAN") || equalsNoCase(word, "INF");
    if (!known || (pos_ < end_ && !isDelimiter(buf_[pos_])) || hash - start < 3) bad("bad number");
    t.kind = Tok::Float;
    t.real = 0;
    return true;
}

} // namespace kelpa::d3d::xfile
