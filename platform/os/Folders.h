// The current user's folders, after the XDG base-directory rules:
// configuration home, per-application data folders, documents, home.
//
// All functions read the environment on every call (tests change it), are
// safe from any thread as long as nobody changes the environment meanwhile,
// and return absolute paths without a trailing separator unless noted.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrel::os {

// A folder could not be created. what() holds a plain message with the system's
// reason; Path() is the folder that could not be created, so the caller can
// build its own message from it.
class EFolderError : public std::runtime_error {
public:
  EFolderError(const std::string& message, std::filesystem::path path)
      : std::runtime_error(message), FPath(std::move(path)) {}
  const std::filesystem::path& Path() const noexcept { return FPath; }

private:
  std::filesystem::path FPath;
};

// $HOME when set and not empty, else the home folder of the user in the
// password database; "/" as the last resort.
std::filesystem::path HomeFolder();

// $XDG_CONFIG_HOME when it is set to an absolute path, else HomeFolder()/.config
// (the XDG rules ignore a relative XDG_CONFIG_HOME).
std::filesystem::path ConfigHome();

// Creates the folder and any missing parents; every folder created is
// owner-only (0700), existing ones are left as they are. Throws EFolderError
// carrying `folder` when a part cannot be created or is not a folder.
void CreatePrivateFolders(const std::filesystem::path& folder);

// ConfigHome()/name, with a trailing separator (the path ends in '/').
// Creates the folder and any missing parents when it does not exist (new
// folders are owner-only, 0700). Throws EFolderError carrying the folder
// (without the trailing separator) when it cannot be created or when the path
// exists and is not a folder. `name` must be a single plain folder name or a
// relative path below the configuration home: an absolute name, or one with a
// ".." part, throws EFolderError too.
std::filesystem::path AppDataFolder(std::string_view name);

// The user's documents folder: XDG_DOCUMENTS_DIR from
// ConfigHome()/user-dirs.dirs (a "$HOME/..." or absolute path; other lines are
// ignored, as the glib and Qt readers do), else HomeFolder()/Documents.
// The folder is not created. A setting equal to the home folder (how
// xdg-user-dirs marks a disabled folder) gives the home folder, as the
// xdg-user-dir command does.
std::filesystem::path DocumentsFolder();

}  // namespace tavrel::os
