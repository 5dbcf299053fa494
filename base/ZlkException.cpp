/*
 * Both derived exceptions copy their caller's text into their own arrays through CopyTextField, so
 * they keep no pointer to it; the file report is worded only when GetErrorText runs.
 */
#include "base/ZlkException.h"

#include <cstdio>
#include <cstring>

namespace ZLK {

namespace {

// One report buffer per thread, so that two threads never print over each
// other's text.
thread_local char g_szReport[512] = {};

} // namespace

void CopyTextField(char* field, std::size_t fieldSize, const char* text) {
    if (field == nullptr || fieldSize == 0)
        return;
    std::size_t n = text == nullptr ? 0 : std::strlen(text);
    // With fieldSize 6 and two three-byte characters, n drops from 6 to 5, then steps back to 3,
    // keeping just the first character.
    if (n >= fieldSize) {
        n = fieldSize - 1;
        // Step back over continuation bytes to the start of the cut character.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n > 0)
        std::memcpy(field, text, n);
    // n is below fieldSize here, so at least one zero is written, even for null text.
    std::memset(field + n, 0, fieldSize - n);
}

const char* ZLKException::GetErrorText() const {
    return "发生严重错误";
}

ZLKSimpleException::ZLKSimpleException(const char* text) {
    CopyTextField(m_szText, sizeof m_szText, text);
}

const char* ZLKSimpleException::GetErrorText() const {
    return m_szText;
}

ZLKFileException::ZLKFileException(const char* fileName, int cause) : m_nCause(cause) {
    CopyTextField(m_szFileName, sizeof m_szFileName, fileName);
}

// The next file report on the same thread overwrites the returned text, so copy it to keep it
// longer.
const char* ZLKFileException::GetErrorText() const {
    switch (m_nCause) {
    case kCauseGeneral:
        std::snprintf(g_szReport, sizeof g_szReport, "使用文件 %s 时发生错误", m_szFileName);
        break;
    case kCauseOpen:
        std::snprintf(g_szReport, sizeof g_szReport, "打开文件 %s 失败", m_szFileName);
        break;
    case kCauseWrite:
        std::snprintf(g_szReport, sizeof g_szReport, "写文件 %s 失败", m_szFileName);
        break;
    case kCauseFormat:
        std::snprintf(g_szReport, sizeof g_szReport, "文件 %s 格式无效", m_szFileName);
        break;
    default:
        break;
    }
    return g_szReport;
}

} // namespace ZLK
