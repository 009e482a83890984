#pragma once

#include <QComboBox>

#include <map>
#include <string>

class DirectoryListBox;

/// The drive selector: the mounted volumes, each shown by its root path and
/// name. Tied to a folder list: choosing a volume opens the folder last
/// opened on it since the start, else its root; and the selector follows the
/// folder list to the volume that holds its folder.
class DriveComboBox : public QComboBox {
  Q_OBJECT

public:
  explicit DriveComboBox(QWidget* parent);

  /// Adds the ready volumes of the system.
  void AddMountedVolumes();
  /// Adds one volume by its root (real bytes) and name.
  void AddVolume(const std::string& root, const QString& name);
  /// Ties the selector to `list` and selects the volume of its folder.
  void SetDirList(DirectoryListBox* list);
  /// The root of the selected volume.
  std::string Drive() const;

private:
  void Change();
  void FollowDirList();
  int VolumeOf(const std::string& folder) const;

  DirectoryListBox* dirList_ = nullptr;
  std::map<std::string, std::string> lastFolder_; // volume root -> folder
};
