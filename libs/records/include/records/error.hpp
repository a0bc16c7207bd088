#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace records {

// One variant per failure of the reader and the writer. The syntax codes carry
// fixed texts; the record codes carry a text built from the record's names.
enum class ErrorCode {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  ExpectedDoubleQuote,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
  MissingField,
  DuplicateField,
  InvalidType,
  InvalidValue,
  InvalidLength,
  UnknownVariant,
  Custom,
  PathNotUtf8,
};

// The fixed text of a syntax code (empty for the record codes).
std::string_view syntax_text(ErrorCode code);

struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

class Error {
 public:
  Error(ErrorCode code, std::string reason, std::optional<Position> position = std::nullopt)
      : code_(code), reason_(std::move(reason)), position_(position) {}
  static Error syntax(ErrorCode code, std::optional<Position> position = std::nullopt) {
    return Error(code, std::string(syntax_text(code)), position);
  }

  ErrorCode code() const { return code_; }
  // The reason without a position ("missing field `id`").
  const std::string& reason() const { return reason_; }
  // Set for errors met in JSON text: line from 1, column in bytes (0 before the first).
  const std::optional<Position>& position() const { return position_; }
  void set_position(Position p) { position_ = p; }
  // The full text: the reason, then " at line L column C" when positioned.
  std::string message() const;

 private:
  ErrorCode code_;
  std::string reason_;
  std::optional<Position> position_;
};

// Builders for the record-level texts, so every codec words them alike.
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t count, std::string_view expected);
// `accepted` lists the known words; empty gives "there are no variants".
Error unknown_variant(std::string_view word, const std::string_view* accepted, std::size_t count);
Error path_not_utf8();

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string accepted_words(const std::string_view* words, std::size_t count);
// "struct X with 1 element" / "struct X with N elements".
std::string with_elements(std::string_view expecting, std::size_t count);

}  // namespace records
