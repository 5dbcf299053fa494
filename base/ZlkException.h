// Error reports of the sprite and the pack reader. These are the only
// exceptions the program's own code throws; they are thrown by value.
#pragma once

#include <cstddef>

namespace ZLK {

class ZLKException {
public:
    virtual ~ZLKException() = default;
    // "发生严重错误" for the plain report.
    virtual const char* GetErrorText() const;
};

class ZLKSimpleException : public ZLKException {
public:
    static constexpr std::size_t kTextSize = 128;

    // The text is cut to 127 bytes without splitting a character.
    explicit ZLKSimpleException(const char* text);
    const char* GetErrorText() const override;

    char m_szText[kTextSize] = {};
};

class ZLKFileException : public ZLKException {
public:
    static constexpr std::size_t kNameSize = 128;
    enum Cause {
        kCauseGeneral = 0, // "使用文件 %s 时发生错误"
        kCauseOpen = 1,    // "打开文件 %s 失败"
        kCauseWrite = 2,   // "写文件 %s 失败"
        kCauseFormat = 3,  // "文件 %s 格式无效"
    };

    // The file name is cut to 127 bytes without splitting a character.
    ZLKFileException(const char* fileName, int cause);
    // The cause's text with the file name, printed into the calling thread's
    // report buffer; a cause outside 0-3 returns that buffer as it stands.
    const char* GetErrorText() const override;

    char m_szFileName[kNameSize] = {};
    int m_nCause = 0;
};

// Copies text into a field of fieldSize bytes, cut so that no UTF-8 character
// is split, and terminates it.
void CopyTextField(char* field, std::size_t fieldSize, const char* text);

} // namespace ZLK
