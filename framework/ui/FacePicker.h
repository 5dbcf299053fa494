// The face picker: a bordered pop-up of face buttons, ten to a row, opened by
// the chat pane's face button. A click on face n hides it and sends
// WM_FACE_SELECTED (n) to its owner.
#pragma once

#include "platform/core/MessageCore.h"

#include <QFrame>
#include <QImage>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSkinButton;

inline constexpr std::uint32_t WM_FACE_SELECTED = 0x85B7;

class CFaceWnd : public QFrame {
public:
    static constexpr int kMaxFaces = 256;
    static constexpr int kPictureSize = 20;
    static constexpr int kCellSize = 24;
    static constexpr int kColumns = 10;
    static constexpr int kTooltipMax = 253;

    explicit CFaceWnd(QWidget* parent = nullptr);
    ~CFaceWnd() override;

    void SetOwner(krel::MessageTarget owner) { m_owner = owner; }
    krel::MessageTarget GetOwner() const { return m_owner; }
    // The face folder, with its trailing separator.
    void SetFacePath(const std::string& folder) { m_strFacePath = folder; }
    const std::string& GetFacePath() const { return m_strFacePath; }

    // Makes the pop-up and loads the faces; false when already made.
    bool Create();
    bool IsCreated() const { return m_bCreated; }
    // Loads every "*.bmp" whose name begins with a positive number; answers
    // how many faces were loaded.
    int LoadFaces();
    int GetFaceCount() const { return m_nFaces; }
    // The face number of button k (0 based), and its button.
    int GetFaceNumber(int k) const;
    CSkinButton* GetFaceButton(int k) const;
    const std::vector<QImage>& GetImageList() const { return m_imageList; }

    // Places the pop-up above `anchor` (global rectangle of the face button),
    // right edges together, and shows it.
    void ShowAbove(const QRect& anchor);
    // A click on face n (1 to 256): hides and tells the owner.
    void OnFaceCommand(int n);

    // The leading decimal number of a file name ("007.bmp" is 7); 0 when the
    // name does not begin with a digit.
    static int LeadingNumber(const std::string& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    krel::MessageTarget m_owner = krel::kNoTarget;
    std::string m_strFacePath;
    std::vector<QImage> m_imageList;
    int m_nFaces = 0;
    std::array<CSkinButton*, kMaxFaces> m_buttons{};
    std::array<int, kMaxFaces> m_numbers{};
    bool m_bCreated = false;
};
