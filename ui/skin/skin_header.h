#pragma once
// The header of a skinned list: flat sections in the page colours with a
// hairline between them and the sort arrow drawn as a path.
#include <QHeaderView>

namespace kestrel {

class CSkinHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CSkinHeaderCtrl(Qt::Orientation orientation = Qt::Horizontal,
                             QWidget* parent = nullptr);
    ~CSkinHeaderCtrl() override;

    void SetHeight(int height);
    // The section under the mouse, or -1.
    int HotSection() const { return m_hotSection; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHotSection(int section);

    int m_hotSection = -1;
};

}  // namespace kestrel
