// The JSON API over the library index, the track overviews, the page's assets and the audio of
// files that have stored results, served by their id from the index (a request never names a path).
#pragma once

namespace httplib {
class Server;
}

namespace cli::serve {

class LibraryIndex;

void InstallRoutes(httplib::Server& server, const LibraryIndex& index);

}  // namespace cli::serve
