// Modal dialogs and pickers as the application asks for them. The window's implementation draws them
// as overlays inside the window; tests substitute their own that record and answer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::ui {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void showInformation(std::string title, std::string message) = 0;
  // Title "Error"; the error's text shown with its first character upper-cased.
  virtual void showError(const Error& error) = 0;
  // "No" and "Yes"; the dialog closes before onAnswer runs on the UI thread; no other way to close it.
  virtual void showConfirm(std::string title, std::string message, std::function<void(bool yes)> onAnswer) = 0;

  // Pickers report a cancel as a result holding nothing (empty text or null stream) and no error.
  // Paths are given with forward slashes ("C:/Users/name").
  using FolderResult = Result<std::string>;
  using OpenResult = Result<std::unique_ptr<platform::InputStream>>;
  using SaveResult = Result<std::unique_ptr<platform::OutputStream>>;
  virtual void showFolderOpen(std::function<void(FolderResult)> onDone) = 0;
  virtual void showFileOpen(std::function<void(OpenResult)> onDone) = 0;
  virtual void showFileSave(std::string suggestedName, std::function<void(SaveResult)> onDone) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const std::string& text) = 0;
};

}  // namespace tessvane::ui
