#pragma once
// File and message dialogs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { info, warning, error };

struct MessageDialogOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::info;
  std::string ok_label = "Ok";
  std::optional<std::string> cancel_label;  // none: a single button
};

// The callbacks run on the event loop.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Answers the chosen paths, or nothing when cancelled.
  virtual void open_dialog(FileDialogOptions options,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // Answers the label of the button chosen (the cancel label, or "Cancel", when dismissed).
  virtual void message_dialog(MessageDialogOptions options, std::function<void(std::string)> done) = 0;
};

}  // namespace shell
