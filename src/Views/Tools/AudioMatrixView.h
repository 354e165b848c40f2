#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "App/Shell/AppObjects.h"
#include "App/Tools/MatrixGeometry.h"
#include "App/Tools/RoutingMatrixModel.h"

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace brevant {

class AudioDeviceCatalogue;
class EmptyStateView;

// The painted crosspoint grid: column header, rows, LTC row. Clicks are handed out as the row
// and its new routing, or as an LTC channel.
class MatrixGridView : public QWidget {
    Q_OBJECT
public:
    struct Content {
        std::vector<MatrixRow> rows;
        std::vector<QColor> tints; // per row
        std::int64_t channelCount = 2;
        bool showsBackup = false;
        bool ltcRow = false;
        std::int64_t ltcChannel = 0;
        bool ltcSharesChannel = false;
        std::string ltcSubtitle;
        std::set<std::int64_t> occupied;
    };

    explicit MatrixGridView(QWidget* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return content_; }
    const MatrixGeometry& geometry() const { return geometry_; }
    const MatrixGeometry::Hit& hovered() const { return hovered_; }

    // Paints the whole grid; the benchmark paints into an image with it.
    void paintGrid(QPainter& painter, const QRect& exposed) const;
    // Acts as a click at a point in widget coordinates.
    void clickAt(QPointF point);

    std::function<void(const MatrixRow&, const LaneRouting&)> onWrite;
    std::function<void(std::int64_t)> onLtcChannel;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool enabledAt(const MatrixGeometry::Hit& hit) const;
    void setHovered(const MatrixGeometry::Hit& hit);
    QRect rectFor(const MatrixGeometry::Hit& hit) const;

    Content content_;
    MatrixGeometry geometry_{2, 2, false};
    MatrixGeometry::Hit hovered_;
};

// The routing matrix window's content: header with the device choice, source bar, grid.
class AudioMatrixView : public QWidget {
    Q_OBJECT
public:
    AudioMatrixView(const AppObjects& objects, std::shared_ptr<AudioDeviceCatalogue> catalogue,
                    QWidget* parent = nullptr);

    RoutingMatrixModel model() const;
    bool showsBackup() const { return showsBackup_; }
    void setShowsBackup(bool backup);
    void refreshDevices();

    MatrixGridView* grid() const { return grid_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* badge() const { return badge_; }
    QLabel* sourceLabel() const { return source_; }
    QPushButton* useAutomaticButton() const { return useAutomatic_; }
    QLabel* ltcNote() const { return ltcNote_; }
    EmptyStateView* emptyState() const { return empty_; }
    QAbstractButton* deviceButton(bool backup) const;

    // The cell and LTC writes of the grid.
    void write(const MatrixRow& row, const LaneRouting& routing);
    void useAutomatic();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // The settings hint and Refresh end the header's row while it has room for them, and take a
    // line of their own under it when the window is narrower.
    void placeHeaderTools();

    AppObjects objects_;
    std::shared_ptr<AudioDeviceCatalogue> catalogue_;
    std::vector<AudioDevice> devices_;
    bool showsBackup_ = false;
    bool appeared_ = false;

    QButtonGroup* picker_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    QHBoxLayout* headerWrap_ = nullptr;
    QWidget* headerTools_ = nullptr;
    bool toolsInRow_ = true;
    QLabel* status_ = nullptr;
    QLabel* badge_ = nullptr;
    QWidget* sourceBar_ = nullptr;
    QLabel* source_ = nullptr;
    QPushButton* useAutomatic_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    MatrixGridView* grid_ = nullptr;
    QLabel* ltcNote_ = nullptr;
    EmptyStateView* empty_ = nullptr;
};

} // namespace brevant
