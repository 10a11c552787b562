// The nine pictures of the user list (ListView1's small icons).
#pragma once

#include <QIcon>

namespace zorbi {

// Icon 1..9 (see DirectoryUser::icon()), drawn anew on each call; a null
// icon for any other number.
QIcon userListIcon(int icon);

}  // namespace zorbi
