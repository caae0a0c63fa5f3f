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

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

}  // namespace kestrel
