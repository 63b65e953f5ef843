#pragma once
// The two questions a dock button may ask before its request is sent: pick
// one item (a scorer, a carded player) or walk through a few steps (a
// substitution). They only collect answers; the dock widget sends.
#include <QJsonObject>

class QWidget;

namespace quarro {

bool runPickDialog(QWidget* parent, const QJsonObject& prompt, QJsonObject& answers);
bool runWizard(QWidget* parent, const QJsonObject& prompt, QJsonObject& answers);
QJsonObject pickResult(const QJsonObject& prompt, int groupIndex, int itemIndex, bool ticked);

}  // namespace quarro
