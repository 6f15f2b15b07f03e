/*
 * Turns a FileRequest into Qt's static file dialogs and their answer into an optional path.
 * Opening and saving share name_filters for the filter text and chosen for the result.
 */
#include "views/file_choosers.h"

#include <QFileDialog>
#include <QStringList>

namespace tesk::views {
namespace {

// Qt returns an empty string when the user cancels, which becomes nullopt here.
std::optional<std::string> chosen(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

}  // namespace

QString name_filters(const FileRequest& request) {
  QStringList patterns;
  for (const QString& pattern :
       QString::fromStdString(request.filter_pattern).split(';', Qt::SkipEmptyParts)) {
    // Each spelling is added once: "*.txt;*.txt" gives "*.txt *.TXT", and a pattern without
    // letters gives a single entry.
    for (const QString& spelling : {pattern, pattern.toUpper()}) {
      if (!patterns.contains(spelling)) patterns << spelling;
    }
  }
  QString filters =
      QString::fromStdString(request.filter_description) + " (" + patterns.join(' ') + ")";
  // Qt accepts a line break as the separator between filter entries.
  if (request.all_files_entry) filters += "\nAll Files (*.*)";
  return filters;
}

std::optional<std::string> StandardFileChoosers::open(QWidget* owner, const FileRequest& request) {
  return chosen(QFileDialog::getOpenFileName(owner, QString::fromStdString(request.title),
                                             QString::fromStdString(request.proposed_path),
                                             name_filters(request)));
}

std::optional<std::string> StandardFileChoosers::save(QWidget* owner, const FileRequest& request) {
  return chosen(QFileDialog::getSaveFileName(owner, QString::fromStdString(request.title),
                                             QString::fromStdString(request.proposed_path),
                                             name_filters(request)));
}

}  // namespace tesk::views
