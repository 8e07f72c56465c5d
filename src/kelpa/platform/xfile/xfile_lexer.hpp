#pragma once
// Token stream of a .x file, the same for the text and the binary encoding. Binary integer
// and float lists are handed out one value at a time, so the grammar above never sees the
// difference; separators are optional there for the same reason. The bytes come from a Source
// through a buffer of bounded size, refilled between tokens.
#include <kelpa/platform/xfile/xfile_source.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelpa::d3d::xfile {

enum class Tok : uint8_t {
    End,
    Name,
    String,
    Integer,
    Float,
    Guid,
    OBrace,
    CBrace,
    Comma,
    Semicolon,
    Template,
    Other, // parentheses, brackets, dot and the type keywords: only found inside templates
};

struct Token {
    Tok kind = Tok::End;
    std::string_view text; // Name, String: valid until the next token is read
    int64_t integer = 0;   // Integer
    double real = 0;       // Float (also set for Integer)
};

// Raises hrInvalidData for a bad header, a compressed file, or a malformed token. `header` is
// the file's first 16 bytes; `body` the rest, `bodySize` bytes of it.
class Lexer {
  public:
    Lexer(std::span<const uint8_t> header, Source& body, uint64_t bodySize,
          std::size_t bufferBytes = kDefaultBufferBytes);

    // The next token, and the one after the last handed out: each valid until the next call.
    const Token& next();
    const Token& peek();

    // Past any commas and semicolons, a run of them at a time; the next token is then peeked.
    void skipSeparators();
    // Past the rest of a body opened at nesting `depth`, to the brace that closes it. Text is
    // read as bytes, not tokens: what is not wanted costs little more than reading it.
    void skipBody(int depth, int maxDepth);

    // Upper bound of the number values the rest of the file can still hold; a count above it
    // is a lie and is refused before anything is allocated for it.
    uint64_t maxValuesLeft() const;
    uint64_t bytesLeft() const { return size_ - (base_ + pos_); }

  private:
    void lex(Token& t);
    void lexText(Token& t);
    void lexBinary(Token& t);
    void skipSpaces();
    void skipSeparatorBytes();
    bool textToken(Token& t);
    bool name(std::size_t start, Token& t);
    bool notANumber(std::size_t start, Token& t);
    bool cut() const { return pos_ >= end_ && !ended_; }
    bool more(std::size_t keep);
    [[noreturn]] static void tooLong();
    void listValue(Token& t);
    uint16_t u16();
    uint32_t u32();
    void need(std::size_t n);

    Source& source_;
    uint64_t size_;            // of the body
    std::vector<uint8_t> buf_; // bytes [base_, base_ + end_) of the body
    uint64_t base_ = 0;
    std::size_t pos_ = 0, end_ = 0;
    bool ended_ = false; // the source has given all it has
    bool binary_ = false;
    std::size_t floatSize_ = 4;
    // A binary list being handed out value by value.
    Tok listKind_ = Tok::End;
    uint32_t listLeft_ = 0;
    Token token_;
    bool hasPeeked_ = false;
};

} // namespace kelpa::d3d::xfile
