/*
 * Writes and reads PACK archives through the vantel pack API, and edits entry lists between the
 * two. changedEntries keeps the original order and appends new names in map key order.
 */
#include "support/demodata.h"

#include "vantel/vantel.h"

bool writeArchive(const std::string& path, const ArchiveEntries& entries) {
    VTPackWriter* w = nullptr;
    if (vtPackWriterOpen(path.c_str(), &w) != VTERR_OK) return false;
    bool ok = true;
    // Each entry is still attempted after a failure, because ok is placed last so the add always
    // runs.
    for (const auto& e : entries)
        ok = vtPackWriterAdd(w, e.first.c_str(), e.second.data(), (uint32_t)e.second.size(), 0) ==
                 VTERR_OK &&
             ok;
    return vtPackWriterClose(w) == VTERR_OK && ok;
}

ArchiveEntries readArchive(const std::string& path) {
    ArchiveEntries entries;
    VTPackFile* pack = nullptr;
    if (vtPackOpen(path.c_str(), &pack, 1) != VTERR_OK) return entries;
    for (VTPackEntry* e = pack->entries; e; e = e->next) {
        VTResource res{};
        // A failed inflate stops the listing, and the entries read so far are returned.
        if (vtPackInflate(pack, e, &res) != VTERR_OK) break;
        entries.emplace_back(e->name, std::string((const char*)res.data, res.size));
        vtFree(res.data);
    }
    vtPackClose(pack);
    return entries;
}

ArchiveEntries changedEntries(ArchiveEntries entries,
                              const std::map<std::string, std::string>& changes) {
    ArchiveEntries out;
    std::map<std::string, std::string> left = changes;
    for (auto& e : entries) {
        auto c = left.find(e.first);
        if (c == left.end()) {
            out.push_back(std::move(e));
            continue;
        }
        // An empty replacement drops the entry. Erasing it from left keeps the trailing loop from
        // adding it again.
        if (!c->second.empty()) out.emplace_back(e.first, c->second);
        left.erase(c);
    }
    for (const auto& c : left)
        if (!c.second.empty()) out.emplace_back(c.first, c.second);
    return out;
}
