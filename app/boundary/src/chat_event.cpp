#include "boundary/chat_event.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace boundary {

namespace {

using records::Shapes;
using records::Writer;

// One member of a kind's fields: `absent` when the service may leave it out.
struct Member {
  std::string_view key;
  void (*shape)(Shapes&);
  bool absent = false;
};

// An object of `members` that keeps every other member, after the literal
// `kind` when it has one.
void object(Shapes& s, std::optional<std::string_view> kind, std::initializer_list<Member> members) {
  Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string("object");
  w.key("fields");
  w.begin_array();
  if (kind) {
    w.begin_object();
    w.key("key");
    w.string("kind");
    w.key("shape");
    s.literal(*kind);
    w.key("optional");
    w.boolean(false);
    w.key("written");
    w.string("always");
    w.end_object();
  }
  for (const Member& m : members) s.field(m.key, m.absent, m.absent ? "maybe" : "always", m.shape);
  w.end_array();
  w.key("rest");
  s.simple("json");
  w.end_object();
}

template <class T>
void shape(Shapes& s) {
  records::shape_of<T>(s);
}

// An identifier the service writes as a text or as a whole number.
void id(Shapes& s) {
  Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string("union");
  w.key("of");
  w.begin_array();
  shape<std::string>(s);
  shape<std::int64_t>(s);
  w.end_array();
  w.end_object();
}

void nullable_number_or_text(Shapes& s) {
  Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string("nullable");
  w.key("of");
  w.begin_object();
  w.key("type");
  w.string("union");
  w.key("of");
  w.begin_array();
  shape<double>(s);
  shape<std::string>(s);
  w.end_array();
  w.end_object();
  w.end_object();
}

void user(Shapes& s) {
  s.named("ChatEventUser", [](Shapes& d) {
    object(d, std::nullopt,
           {{"user_id", &shape<std::string>},
            {"username", &shape<std::optional<std::string>>, true},
            {"display_name", &shape<std::optional<std::string>>, true},
            {"picture_url", &shape<std::optional<std::string>>, true},
            {"status_text", &shape<std::optional<std::string>>, true}});
  });
}

void emote(Shapes& s) {
  s.named("ChatEventEmote", [](Shapes& d) {
    object(d, std::nullopt,
           {{"id", &shape<std::string>},
            {"shortcode", &shape<std::string>},
            {"download_url", &shape<std::optional<std::string>>, true},
            {"frames", &shape<std::optional<double>>, true},
            {"fps", &shape<std::optional<double>>, true},
            {"columns", &shape<std::optional<double>>, true},
            {"rows", &shape<std::optional<double>>, true}});
  });
}

void emotes(Shapes& s) {
  Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string("nullable");
  w.key("of");
  w.begin_object();
  w.key("type");
  w.string("array");
  w.key("of");
  emote(s);
  w.end_object();
  w.end_object();
}

}  // namespace

void describe_chat_event(Shapes& s) {
  s.named("ChatEvent", [](Shapes& d) {
    Writer& w = d.out();
    w.begin_object();
    w.key("type");
    w.string("union");
    w.key("of");
    w.begin_array();
    object(d, "CHAT_MESSAGE_CREATED",
           {{"author", &user},
            {"message_id", &id},
            {"seq", &id},
            {"body", &shape<std::optional<std::string>>, true},
            {"mention_user_ids", &shape<std::optional<std::vector<std::string>>>, true},
            {"emotes", &emotes, true},
            {"created_at", &shape<std::optional<std::string>>, true}});
    object(d, "CHAT_MESSAGE_DELETED", {{"message_id", &id}, {"deleted_as", &shape<std::optional<std::string>>, true}});
    object(d, "CHAT_TYPING", {{"user", &user}, {"expires_in", &nullable_number_or_text, true}});
    // Any other kind. An event of a kind above that departs from its form
    // reads as this one too: it reaches every subscriber, and the page drops
    // it only where it reads that kind's fields.
    object(d, std::nullopt, {{"kind", &shape<std::string>}});
    w.end_array();
    w.end_object();
  });
}

}  // namespace boundary
