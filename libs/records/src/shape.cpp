/*
 * Writes shapes as tagged objects to the writer that out() returns. An object shape needs
 * begin_object, then its field calls, then end_object, since the array of fields stays open in
 * between. Nested shapes come from callbacks that get this same Shapes and write in place. Named
 * shapes leave just a reference there, while their bodies gather in definitions_.
 */
#include "records/shape.hpp"

namespace records {

void Shapes::simple(std::string_view type) {
  Writer& w = out();
  w.begin_object();
  w.key("type");
  w.string(type);
  w.end_object();
}

void Shapes::begin_object() {
  Writer& w = out();
  w.begin_object();
  w.key("type");
  w.string("object");
  w.key("fields");
  w.begin_array();
}

void Shapes::end_object() {
  Writer& w = out();
  w.end_array();
  w.end_object();
}

void Shapes::field(std::string_view key, bool optional, std::string_view written, void (*describe)(Shapes&),
                   bool null_left_out) {
  Writer& w = out();
  w.begin_object();
  w.key("key");
  w.string(key);
  w.key("shape");
  // The callback must write exactly one value, as it fills the "shape" key.
  describe(*this);
  w.key("optional");
  w.boolean(optional);
  w.key("written");
  w.string(written);
  if (null_left_out) {
    w.key("nonNull");
    w.boolean(true);
  }
  w.end_object();
}

void Shapes::tuple(std::initializer_list<void (*)(Shapes&)> items) {
  Writer& w = out();
  w.begin_object();
  w.key("type");
  w.string("tuple");
  w.key("items");
  w.begin_array();
  for (auto* item : items) item(*this);
  w.end_array();
  w.end_object();
}

void Shapes::literal(std::string_view text) {
  Writer& w = out();
  w.begin_object();
  w.key("type");
  w.string("literal");
  w.key("value");
  w.string(text);
  w.end_object();
}

void Shapes::named(std::string_view name, void (*define)(Shapes&)) {
  Writer& w = out();
  w.begin_object();
  w.key("type");
  w.string("ref");
  w.key("name");
  w.string(name);
  w.end_object();
  // A record that holds itself refers to the definition being written.
  if (pending_.contains(name)) return;
  pending_.emplace(name);
  Writer definition;
  // While define runs, output goes to this local writer, not to where the reference was written.
  stack_.push_back(&definition);
  define(*this);
  stack_.pop_back();
  pending_.erase(pending_.find(name));
  // The first text for a name is kept; a later one that differs only adds the name to conflicts_.
  auto [at, added] = definitions_.try_emplace(std::string(name), definition.text());
  if (!added && at->second != definition.text()) conflicts_.emplace_back(name);
}

}  // namespace records
