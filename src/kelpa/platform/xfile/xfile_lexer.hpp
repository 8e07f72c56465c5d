#pragma once
// Token stream of a .x file, the same for the text and the binary encoding. Binary integer
// and float lists are handed out one value at a time, so the grammar above never sees the
// difference; separators are optional there for the same reason.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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
    std::string_view text; // Name, String
    int64_t integer = 0;   // Integer
    double real = 0;       // Float (also set for Integer)
};

// Raises hrInvalidData for a bad header, a compressed file, or a malformed token.
class Lexer {
  public:
    explicit Lexer(std::span<const uint8_t> bytes);

    Token next();
    const Token& peek();

    // Upper bound of the number values the rest of the file can still hold; a count above it
    // is a lie and is refused before anything is allocated for it.
    uint64_t maxValuesLeft() const;
    std::size_t bytesLeft() const { return bytes_.size() - pos_; }

  private:
    Token lex();
    Token lexText();
    Token lexBinary();
    Token name(std::size_t start);
    Token notANumber(std::size_t start);
    Token listValue();
    uint16_t u16();
    uint32_t u32();
    void need(std::size_t n) const;

    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool binary_ = false;
    std::size_t floatSize_ = 4;
    // A binary list being handed out value by value.
    Tok listKind_ = Tok::End;
    uint32_t listLeft_ = 0;
    Token peeked_;
    bool hasPeeked_ = false;
};

} // namespace kelpa::d3d::xfile
