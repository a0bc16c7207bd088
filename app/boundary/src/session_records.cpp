/*
 * Builds the session records: the input for a child client, named by app id, project or image, and
 * the profile taken from the identity reply.
 */
#include "boundary/session_records.hpp"

namespace boundary {

// Each of the three factories fills only its own members and the name, leaving the others at their
// defaults.
ChildClientInput ChildClientInput::for_app_id(std::string app_id, std::string name) {
  ChildClientInput c;
  c.app_id = std::move(app_id);
  c.name = std::move(name);
  return c;
}

ChildClientInput ChildClientInput::for_project(std::string project_path, std::string name) {
  ChildClientInput c;
  c.project_path = std::move(project_path);
  c.name = std::move(name);
  return c;
}

ChildClientInput ChildClientInput::for_image(std::string image, std::string signer, std::string name) {
  ChildClientInput c;
  c.image = std::move(image);
  c.signer = std::move(signer);
  c.name = std::move(name);
  return c;
}

namespace {
// A missing list becomes an empty one, and null entries are dropped while the rest keep their
// order.
std::vector<std::string> plain_list(const std::optional<std::vector<std::optional<std::string>>>& list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (const auto& e : *list)
    if (e) out.push_back(*e);
  return out;
}
}  // namespace

Profile profile_from(const LauncherMeIdentityMe& me) {
  return Profile{me.id,    me.username,  me.name, me.picture, plain_list(me.badges), plain_list(me.tags),
                 me.staff, me.has_access};
}

}  // namespace boundary
