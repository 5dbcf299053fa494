#pragma once

// The card pictures by numeric id: faces, backs and masks of the three painting sizes.
// They come from the pack built into the program (tools/make_cards.py draws it), or from a
// folder of "<id>.png" files. A picture the source lacks stays a null image, which paints
// nothing.

#include "game/table/Geometry.h"

#include <QImage>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace krel {

// Picture ids.
inline constexpr int kLargeFaceFirst = 28600;    // + k, 71 x 96
inline constexpr int kSideFaceFirst = 28660;     // + k, 68 x 50
inline constexpr int kSideSmallJokerAlt = 28714; // the jokers turned the other way
inline constexpr int kSideBigJokerAlt = 28715;
inline constexpr int kSmallFaceFirst = 28720; // + k, 50 x 68
inline constexpr int kLargeMask = 28597;
inline constexpr int kSideMask = 28598;
inline constexpr int kSmallMask = 28599;
inline constexpr int kLargeBack = 28788;
inline constexpr int kSideBack = 28789;
inline constexpr int kSmallBack = 28790;
inline constexpr int kPileBack = 28792;

// Painting types by view position.
inline constexpr int kPaintSide = 0;  // views 0, 1, 3, 4: 68 x 50
inline constexpr int kPaintSmall = 1; // view 2: 50 x 68
inline constexpr int kPaintLarge = 2; // view 5 and every played card: 71 x 96

class CCardPictures {
public:
    CCardPictures() = default;
    // A copy finds its own ready pictures again.
    CCardPictures(const CCardPictures& other)
        : m_Pictures(other.m_Pictures), m_Ready(other.m_Ready) {}
    CCardPictures& operator=(const CCardPictures& other) {
        if (this != &other) {
            m_Pictures = other.m_Pictures;
            m_Ready = other.m_Ready;
            m_Fast.clear();
        }
        return *this;
    }
    CCardPictures(CCardPictures&&) noexcept = default;
    CCardPictures& operator=(CCardPictures&&) noexcept = default;

    // Every id that is loaded: the pictures above and the spare ones.
    static const std::vector<int>& PictureIds();

    // Loads every id from the built-in pack (empty folder) or from "<folder>/<id>.png".
    // Answers the number of pictures found.
    int Load(const std::string& folder = {});
    void Clear() {
        m_Pictures.clear();
        m_Ready.clear();
        m_Fast.assign(m_Fast.size(), nullptr);
    }

    // The picture, or a null image.
    const QImage& Get(int id) const;
    bool Has(int id) const { return !Get(id).isNull(); }

    // A picture through a mask, composed once when the pictures are loaded: premultiplied,
    // the mask's size, transparent where the mask is white (see MaskedCopy). Every face and
    // back of a type with the type's mask, and the pile back with the small mask, are
    // ready; other pairs are composed on first use. A null image when either is missing.
    const QImage& Ready(int pictureId, int maskId) const;

    // The face of card index k (0..53) in a type; with altJokers the side type takes the
    // jokers turned the other way. Ids of a bad index are -1.
    static int FaceId(int type, int k, bool altJokers);
    static int BackId(int type);
    static int MaskId(int type);

private:
    void ComposeReady();

    std::map<int, QImage> m_Pictures;
    mutable std::map<std::pair<int, int>, QImage> m_Ready;
    // The pairs of the card ids with the three masks, found without a search.
    mutable std::vector<const QImage*> m_Fast;
};

// One motion record of a flying card: a straight path cut into equal steps, the last
// step landing exactly on the end.
struct FLYPATH {
    int nStep = -1; // 0 at the start, -1 after the last step
    int nSteps = 0;
    int nOffsetX = 0; // per step
    int nOffsetY = 0;
    int nRestX = 0; // what the equal steps leave of the distance
    int nRestY = 0;
    int nStartX = 0;
    int nStartY = 0;
    int nEndX = 0;
    int nEndY = 0;
    int nCurrentX = 0;
    int nCurrentY = 0;
    char szText1[10] = {};
    char szText2[10] = {};
    int nFlag = 0;
};

// Sets up a motion record from start to end in `steps` steps, or, by speed, in as many
// steps as the distance takes at `speed` pixels a step (rounded up).
void InitFlyPath(FLYPATH& path, int startX, int startY, int endX, int endY, int steps,
                 const char* text1, const char* text2, int bySpeed, int speed);

// The flying card's picture set: the 54 large faces and the large mask, and the card size;
// then the animation's state.
class CCardBitmaps {
public:
    static constexpr int kPathRecords = 100;

    CCardBitmaps();
    virtual ~CCardBitmaps() = default;

    // Reloads the faces and the mask from the pictures (folder as CCardPictures::Load).
    void Load(const std::string& folder = {});

    void SetPosition(int x, int y) {
        m_nX = x;
        m_nY = y;
    }
    void SetCard(int index) {
        m_nCardIndex = index;
        m_nPictureSlot = index;
    }
    void SetWidth(int width) { m_nWidth = width; }
    void SetHeight(int height) { m_nHeight = height; }
    // The face of the current index through the large mask at the position.
    void Draw(QPainter& dc) const;
    // Moves the current record one step; out gets the union of the group's rectangles at
    // the previous and the new position. Nothing without a current record.
    void Step(TableRect* out);
    FLYPATH& Path(int record) { return m_Paths[static_cast<std::size_t>(record)]; }

    QImage m_Faces[54];
    // Each face through the large mask, composed at loading (see MaskedCopy).
    QImage m_Ready[54];
    QImage m_Pair1[2]; // second entry: the large mask
    QImage m_Pair2[2];
    int m_Size[4][2] = {};
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nX = 0;
    int m_nY = 0;
    int m_nCardIndex = 0;
    int m_nPictureSlot = 0;
    std::array<FLYPATH, kPathRecords> m_Paths{};
    int m_nCurrentPath = -1;
};

} // namespace krel
