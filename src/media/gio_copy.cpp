#include "media/gio_copy.h"

#include <gio/gio.h>

#include "common/gobject_ptr.h"

namespace trevolin::media {

Result<> copyToURI(const std::string& file, const std::string& uri) {
  auto source = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.c_str()));
  auto target = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
  GErrorPtr error;
  if (!g_file_copy(source.get(), target.get(), G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr,
                   error.out())) {
    return NativeError{error ? error->message : "The file could not be saved"};
  }
  return {};
}

}  // namespace trevolin::media
