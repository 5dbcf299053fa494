// The empty document of the single-document window: nothing is kept or saved.
#pragma once

class CGameDoc {
public:
    CGameDoc() = default;
    virtual ~CGameDoc() = default;
    CGameDoc(const CGameDoc&) = delete;
    CGameDoc& operator=(const CGameDoc&) = delete;

    // A new document; nothing to prepare.
    virtual bool OnNewDocument() { return true; }
};
