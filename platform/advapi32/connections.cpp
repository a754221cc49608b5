#include "advapi32/connections.h"

namespace platform::registry {

ThreadHive* thread_hives() {
    thread_local ThreadHive hives[kThreadHives];
    return hives;
}

ThreadHive::~ThreadHive() {
    if (hive && file) {
        hive->cache() = ReadCache();
        file->give_back(std::move(hive));
    }
}

Connection::Connection(HiveFile& file) : file_(file) {
    ThreadHive* hives = thread_hives();
    for (int i = 0; i < kThreadHives; ++i) {
        ThreadHive& t = hives[i];
        if (t.file.get() != &file || t.busy) continue;
        if (!t.hive) t.hive = file.take_connection(error_);
        if (!t.hive) return;
        t.busy = true;
        own_ = &t;
        hive_ = t.hive.get();
        return;
    }
    borrowed_ = file.take_connection(error_);
    hive_ = borrowed_.get();
}

Connection::~Connection() {
    if (own_) own_->busy = false;
    if (borrowed_) file_.give_back(std::move(borrowed_));
}

}  // namespace platform::registry
