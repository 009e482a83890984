#pragma once

#include <QListWidget>

#include <string>

/// The folder list: the current folder's ancestors from "/" down to it
/// (open folders), then its subfolders (closed folders, dot-folders left
/// out). A double click or Enter opens an entry and makes it the process's
/// working folder; a single click only highlights.
class DirectoryListBox : public QListWidget {
  Q_OBJECT

public:
  explicit DirectoryListBox(QWidget* parent);

  /// The current folder in its real bytes: a full path without a trailing
  /// '/', except the root.
  const std::string& Directory() const { return directory_; }
  /// Makes `path` the working folder and shows it. Throws IoError with the
  /// system's code when it cannot be entered; the list then keeps its folder.
  void SetDirectory(const std::string& path);
  /// The full path (real bytes) of an entry.
  std::string ItemPath(int row) const;

signals:
  void DirectoryChanged();

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void OpenItem(int row);
  void Fill();
  void ShowCurrent();

  std::string directory_;
};
