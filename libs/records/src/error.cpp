/*
 * Builds the error values and texts that reading and writing report. Fixed syntax messages come
 * from one table keyed by code, while the other builders format the offending key, type, length or
 * word into a reason. Those reasons start without a position; the reader may add one later, and
 * message() then appends it as line and column. Callers may compare these texts, so a changed word
 * or backtick changes observable behaviour.
 */
#include "records/error.hpp"

#include <fmt/format.h>

namespace records {

// Codes outside this table, such as MissingField or InvalidType, yield an empty view, because
// their text needs details that the builders below put in.
std::string_view syntax_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::EofWhileParsingList: return "EOF while parsing a list";
    case ErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
    case ErrorCode::EofWhileParsingString: return "EOF while parsing a string";
    case ErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
    case ErrorCode::ExpectedColon: return "expected `:`";
    case ErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case ErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case ErrorCode::ExpectedSomeIdent: return "expected ident";
    case ErrorCode::ExpectedSomeValue: return "expected value";
    case ErrorCode::ExpectedDoubleQuote: return "expected `\"`";
    case ErrorCode::InvalidEscape: return "invalid escape";
    case ErrorCode::InvalidNumber: return "invalid number";
    case ErrorCode::NumberOutOfRange: return "number out of range";
    case ErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case ErrorCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorCode::KeyMustBeAString: return "key must be a string";
    case ErrorCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case ErrorCode::TrailingComma: return "trailing comma";
    case ErrorCode::TrailingCharacters: return "trailing characters";
    case ErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
    case ErrorCode::PathNotUtf8: return "path contains invalid UTF-8 characters";
    default: return {};
  }
}

std::string Error::message() const {
  if (!position_) return reason_;
  return fmt::format("{} at line {} column {}", reason_, position_->line, position_->column);
}

Error missing_field(std::string_view key) {
  return Error(ErrorCode::MissingField, fmt::format("missing field `{}`", key));
}

Error duplicate_field(std::string_view key) {
  return Error(ErrorCode::DuplicateField, fmt::format("duplicate field `{}`", key));
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return Error(ErrorCode::InvalidType, fmt::format("invalid type: {}, expected {}", found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return Error(ErrorCode::InvalidValue, fmt::format("invalid value: {}, expected {}", found, expected));
}

Error invalid_length(std::size_t count, std::string_view expected) {
  return Error(ErrorCode::InvalidLength, fmt::format("invalid length {}, expected {}", count, expected));
}

// Two words are joined by "or", three or more become "one of `a`, `b`, `c`". A count of zero would
// leave a bare "one of ", so unknown_variant handles that case before calling.
std::string accepted_words(const std::string_view* words, std::size_t count) {
  if (count == 1) return fmt::format("`{}`", words[0]);
  if (count == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
  std::string out = "one of ";
  for (std::size_t k = 0; k < count; ++k) {
    if (k) out += ", ";
    out += fmt::format("`{}`", words[k]);
  }
  return out;
}

Error unknown_variant(std::string_view word, const std::string_view* accepted, std::size_t count) {
  if (count == 0) {
    return Error(ErrorCode::UnknownVariant, fmt::format("unknown variant `{}`, there are no variants", word));
  }
  return Error(ErrorCode::UnknownVariant,
               fmt::format("unknown variant `{}`, expected {}", word, accepted_words(accepted, count)));
}

Error path_not_utf8() { return Error::syntax(ErrorCode::PathNotUtf8); }

// The plural follows the count: 1 gives "struct X with 1 element", while 0 and 2 give "elements".
std::string with_elements(std::string_view expecting, std::size_t count) {
  return fmt::format("{} with {} element{}", expecting, count, count == 1 ? "" : "s");
}

}  // namespace records
