/*
 * Keeps a selector of mounted volumes and a folder list in step, in both directions. A user's
 * choice runs Change, which sends the list to a folder; the list's DirectoryChanged signal runs
 * FollowDirList, which selects the volume holding the new folder and remembers that folder for it.
 * Root paths travel as bytes in the item data, apart from the displayed text.
 */
#include "ui/drive_combo_box.h"

#include "ui/directory_list_box.h"
#include "ui/error_box.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

constexpr int RootRole = Qt::UserRole;

// A bare prefix is not enough: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab", so the end or a '/'
// must follow.
bool Holds(const std::string& root, const std::string& folder)
{
  if (root == "/")
    return true;
  return folder.compare(0, root.size(), root) == 0 && (folder.size() == root.size() || folder[root.size()] == '/');
}

} // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent)
{
  // The activated signal comes from a user's choice only, so setCurrentIndex in FollowDirList does
  // not start Change again.
  connect(this, &QComboBox::activated, this, [this] { RunGuarded([this] { Change(); }); });
}

void DriveComboBox::AddMountedVolumes()
{
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Containers bind single files over the tree; those are no volumes to
    // open a folder on.
    if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir())
      AddVolume(QFile::encodeName(volume.rootPath()).toStdString(), volume.name());
  }
}

void DriveComboBox::AddVolume(const std::string& root, const QString& name)
{
  const QByteArray bytes = QByteArray::fromStdString(root);
  if (findData(bytes, RootRole) >= 0)
    return; // one entry per mount point, however often it was mounted over
  QString text = QFile::decodeName(bytes);
  if (!name.isEmpty())
    text += QStringLiteral(" [%1]").arg(name);
  addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), text);
  setItemData(count() - 1, bytes, RootRole);
  // The box is narrow; its list shows the volumes in full.
  view()->setMinimumWidth(std::max(view()->minimumWidth(), view()->sizeHintForColumn(0) + 8));
}

void DriveComboBox::SetDirList(DirectoryListBox* list)
{
  dirList_ = list;
  connect(list, &DirectoryListBox::DirectoryChanged, this, &DriveComboBox::FollowDirList);
  FollowDirList();
}

std::string DriveComboBox::Drive() const { return currentData(RootRole).toByteArray().toStdString(); }

// The longest matching root wins: for "/home/x", "/home" (5) beats "/" (1). Gives -1 when no root
// matches.
int DriveComboBox::VolumeOf(const std::string& folder) const
{
  int best = -1;
  std::size_t bestLength = 0;
  for (int i = 0; i < count(); ++i) {
    const std::string root = itemData(i, RootRole).toByteArray().toStdString();
    if (Holds(root, folder) && (best < 0 || root.size() > bestLength)) {
      best = i;
      bestLength = root.size();
    }
  }
  return best;
}

void DriveComboBox::FollowDirList()
{
  const std::string& folder = dirList_->Directory();
  const int volume = VolumeOf(folder);
  setCurrentIndex(volume);
  // Index -1 clears the selection and leaves Drive() empty, so no folder is remembered then.
  if (volume >= 0)
    lastFolder_[Drive()] = folder;
}

void DriveComboBox::Change()
{
  if (dirList_ == nullptr)
    return;
  const std::string root = Drive();
  const auto last = lastFolder_.find(root);
  try {
    if (last == lastFolder_.end()) {
      dirList_->SetDirectory(root);
      return;
    }
    try {
      dirList_->SetDirectory(last->second);
    } catch (const std::exception&) {
      // The folder has gone since; the volume itself may still be there.
      dirList_->SetDirectory(root);
    }
  } catch (...) {
    // The box already shows the failed choice; reselect the list's volume before RunGuarded
    // reports the error.
    FollowDirList();
    throw;
  }
}
