#pragma once
// A folder as the owner compares it: its path as written and as its links
// resolve, both as keys without ".", ".." or repeated "/". Resolving walks
// the disk component by component, so the registered folders' forms are
// kept between commands and resolved again only when the registry names
// another folder or the disk under a folder changed: a command then costs
// one resolution per folder it names, and a stat or three per folder it
// compares with.

#include <filesystem>
#include <string>

namespace orvane::install_dir {

struct Forms {
  std::string written;
  std::string resolved;
};

// Resolved now.
Forms forms_now(const std::filesystem::path& folder);

// From the process's cache, resolved again when the folder, its link or (for
// a folder that is gone) its parent is another file than when it was kept.
Forms registered_forms(const std::filesystem::path& folder);

// `a` is `b` or lies inside it, in either form.
bool within(const Forms& a, const Forms& b);

}  // namespace orvane::install_dir
