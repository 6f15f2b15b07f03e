// The open and save choosers of the main window. The standard ones are Qt's
// file dialogs; tests and the screenshot driver answer through their own.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "app/job_ui.h"

class QWidget;

namespace tesk::views {

class FileChoosers {
 public:
  virtual ~FileChoosers() = default;
  // The chosen path of an existing file in an existing folder; nothing when
  // the user cancelled.
  virtual std::optional<std::string> open(QWidget* owner, const FileRequest& request) = 0;
  // The chosen path in an existing folder (the chooser asked before an
  // existing file is replaced); nothing when the user cancelled.
  virtual std::optional<std::string> save(QWidget* owner, const FileRequest& request) = 0;
};

// Qt's file dialogs, titled and filtered as the request says.
class StandardFileChoosers : public FileChoosers {
 public:
  std::optional<std::string> open(QWidget* owner, const FileRequest& request) override;
  std::optional<std::string> save(QWidget* owner, const FileRequest& request) override;
};

// The request's filter in Qt's form, one entry a line: the description, then
// its patterns in parentheses, separated by blanks ("*.s*p;*.s*p" names one
// pattern twice, which Qt needs only once). Patterns also match upper-case
// names (board.S4P), as on the file systems the patterns were made for. With
// all_files_entry, "All Files (*.*)" follows.
QString name_filters(const FileRequest& request);

}  // namespace tesk::views
