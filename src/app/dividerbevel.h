#pragma once

#include <QWidget>

// A heading line: an optional bold caption followed by a raised bevel that
// runs to the right edge, as the main window's section dividers look.
class DividerBevel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit DividerBevel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kBevelWidth = 5;
    QString caption_;
};
