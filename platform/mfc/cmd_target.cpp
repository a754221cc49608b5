// Message maps: each class's map names its base's, and a message goes to the first handler found
// walking from the most derived class down.
#include <afxwin.h>

namespace {
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, nullptr, nullptr}};
const AFX_MSGMAP kCmdTargetMap = {nullptr, kNoEntries};
}  // namespace

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() { return &kCmdTargetMap; }
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e)
            if (e->pnMessage ? *e->pnMessage != 0 && *e->pnMessage == message : e->nMessage == message) return e;
    return nullptr;
}
