// The simplified PDF, laid out from the report record with Qt's text
// document and PDF writer, for machines where no browser can print the
// HTML page.
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <mutex>

#include "core/format.hpp"
#include "core/util.hpp"
#include "report/alerts.hpp"
#include "report/naming.hpp"
#include "report/detail.hpp"
#include "report/pdf.hpp"
#include "report/report_text.hpp"
#include "report/report_view.hpp"
#include "report/thermal.hpp"
#include "report/verification_code.hpp"
#include "report/software_notice.hpp"

namespace orv {
namespace fs = std::filesystem;

const char* const PDF_WRITER = "Qt PDF";

namespace {

// The worker has no Qt application of its own; the writer's fonts need
// one. Made once, kept until the process ends (tearing a QGuiApplication
// down during static destruction is not safe).
bool ensure_gui_app(std::string& why) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (auto* app = QCoreApplication::instance()) {
    if (qobject_cast<QGuiApplication*>(app)) return true;
    why = "o programa já tem uma aplicação Qt sem suporte gráfico";
    return false;
  }
  static int argc = 1;
  static char name[] = "orvalen-pdf";
  static char* argv[] = {name, nullptr};
#ifndef _WIN32
  // No window is ever shown: the offscreen platform needs no display, and
  // a display that went away cannot abort the process.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  new QGuiApplication(argc, argv);
  return true;
}

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString qc(std::string_view s) { return q(pdf_clean_text(s)); }

// Thinnest line the text layout draws: one layout unit (0.75 pt); thinner
// borders are dropped altogether.
constexpr double HAIRLINE = 1.0;

const QColor C_OK("#c8e6c9"), C_WARN("#ffcc80"), C_BAD("#ef9a9a"), C_HEAD("#e6e6e6"), C_GRID("#9e9e9e");

// The drawn temperature chart, in points with the origin at the bottom
// left; the layout hands us a rectangle in its own units.
constexpr int CHART_OBJECT = QTextFormat::UserObject + 1;
constexpr int CHART_POINTS = QTextFormat::UserProperty + 1;
constexpr int CHART_LABELS = QTextFormat::UserProperty + 2;

class ChartObject : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  explicit ChartObject(double px_per_pt) : scale_(px_per_pt) {}
  QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return {740 * scale_, 170 * scale_}; }
  void drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
    auto pts = format.property(CHART_POINTS).value<QPolygonF>();
    QStringList labels = format.property(CHART_LABELS).toStringList();
    double s = rect.width() / 740.0;
    auto map = [&](double x, double y) { return QPointF(rect.left() + x * s, rect.top() + (170 - y) * s); };
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(Qt::black, 0.5 * s));
    p->drawLine(map(40, 20), map(40, 160));
    p->drawLine(map(40, 20), map(730, 20));
    QPolygonF line;
    for (const QPointF& pt : pts) line << map(pt.x(), pt.y());
    p->setPen(QPen(Qt::red, 1.0 * s));
    p->drawPolyline(line);
    QFont f = p->font();
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(7 * s))));
    p->setFont(f);
    p->setPen(Qt::black);
    if (labels.size() == 3) {
      p->drawText(map(2, 158), labels[0]);
      p->drawText(map(2, 18), labels[1]);
      p->drawText(map(670, 8), labels[2]);
    }
    p->restore();
  }

 private:
  double scale_;
};

class PdfDoc {
 public:
  explicit PdfDoc(double px_per_pt) : k_(px_per_pt), cur_(&doc_) {
    QFont base("Helvetica");
    base.setStyleHint(QFont::SansSerif);
    base.setPointSizeF(9);
    doc_.setDefaultFont(base);
    doc_.setDocumentMargin(0);
    doc_.setUndoRedoEnabled(false);
    body_.setFontPointSize(9);
    small_ = body_;
    small_.setFontPointSize(7.5);
    title_ = body_;
    title_.setFontPointSize(18);
    title_.setFontWeight(QFont::Bold);
    h2_ = body_;
    h2_.setFontPointSize(14);
    h2_.setFontWeight(QFont::Bold);
    h3_ = body_;
    h3_.setFontPointSize(12);
    h3_.setFontWeight(QFont::Bold);
    h4_ = body_;
    h4_.setFontPointSize(10);
    h4_.setFontWeight(QFont::Bold);
    chart_ = std::make_unique<ChartObject>(k_);
    doc_.documentLayout()->registerHandler(CHART_OBJECT, chart_.get());
    cur_.beginEditBlock();
  }

  double px(double pt) const { return pt * k_; }
  QTextDocument& doc() { return doc_; }
  void finish() { cur_.endEditBlock(); }

  const QTextCharFormat& body() const { return body_; }
  const QTextCharFormat& small() const { return small_; }
  const QTextCharFormat& h2() const { return h2_; }
  const QTextCharFormat& h3() const { return h3_; }
  const QTextCharFormat& h4() const { return h4_; }
  const QTextCharFormat& title() const { return title_; }

  QTextBlockFormat block_for(const QTextCharFormat& cf, double space_before = 0, double space_after = 0) const {
    QTextBlockFormat b;
    b.setTopMargin(px(space_before));
    b.setBottomMargin(px(space_after));
    if (&cf == &small_) b.setLineHeight(px(9), QTextBlockFormat::FixedHeight);
    return b;
  }

  // A new paragraph at the end of the document.
  void para(std::string_view text, const QTextCharFormat& cf, double before = 0, double after = 0,
            Qt::Alignment align = Qt::AlignLeft) {
    QTextBlockFormat b = block_for(cf, before, after);
    b.setAlignment(align);
    new_block(b, cf);
    cur_.insertText(qc(text), cf);
  }
  void heading(std::string_view text, const QTextCharFormat& cf) { para(text, cf, 6, 3); }
  // Vertical space of the given height.
  void space(double pt) {
    QTextBlockFormat b;
    b.setLineHeight(px(pt), QTextBlockFormat::FixedHeight);
    QTextCharFormat tiny = body_;
    tiny.setFontPointSize(1);
    new_block(b, tiny);
  }

  // Paragraph with a bold lead followed by lines of body text.
  void lead_lines(std::string_view lead, const std::vector<std::string>& lines, std::string_view prefix) {
    new_block(block_for(body_, 0, 2), body_);
    QTextCharFormat bold = body_;
    bold.setFontWeight(QFont::Bold);
    cur_.insertText(qc(lead), bold);
    for (const auto& l : lines) {
      cur_.insertText(QString(QChar::LineSeparator), body_);
      cur_.insertText(qc(std::string(prefix) + l), body_);
    }
  }

  struct Cell {
    std::string text;
    std::optional<QColor> bg;
  };

  // A table of small-text cells with fixed column widths (points), a thin
  // grey grid, top-aligned cells; a header row is shaded and repeated on
  // every page.
  QTextTable* table(const std::vector<double>& widths, const std::vector<std::vector<Cell>>& rows, bool header) {
    if (rows.empty()) return nullptr;
    QTextTableFormat tf;
    tf.setBorder(HAIRLINE);
    tf.setBorderBrush(C_GRID);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setCellSpacing(0);
    tf.setCellPadding(px(2.5));
    tf.setAlignment(Qt::AlignLeft);
    QList<QTextLength> cw;
    for (double w : widths) cw << QTextLength(QTextLength::FixedLength, px(w));
    tf.setColumnWidthConstraints(cw);
    if (header) tf.setHeaderRowCount(1);
    cur_.movePosition(QTextCursor::End);
    QTextTable* t = cur_.insertTable(static_cast<int>(rows.size()), static_cast<int>(widths.size()), tf);
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < widths.size() && c < rows[r].size(); ++c) {
        QTextTableCell cell = t->cellAt(static_cast<int>(r), static_cast<int>(c));
        QTextTableCellFormat f = cell.format().toTableCellFormat();
        f.setVerticalAlignment(QTextCharFormat::AlignTop);
        if (header && r == 0) f.setBackground(C_HEAD);
        if (rows[r][c].bg) f.setBackground(*rows[r][c].bg);
        cell.setFormat(f);
        QTextCursor cc = cell.firstCursorPosition();
        cc.setBlockFormat(block_for(small_));
        QTextCharFormat cf = small_;
        if (header && r == 0) cf.setFontWeight(QFont::Bold);
        cc.insertText(qc(rows[r][c].text), cf);
      }
    cur_.movePosition(QTextCursor::End);
    return t;
  }

  QTextTable* kv(const Json& map, double w1, double w2) {
    std::vector<std::vector<Cell>> rows;
    if (map.is_object())
      for (auto it = map.begin(); it != map.end(); ++it) rows.push_back({{it.key()}, {json_text(it.value())}});
    return table({w1, w2}, rows, false);
  }

  void chart(const QPolygonF& pts, const QStringList& labels) {
    new_block(QTextBlockFormat(), body_);
    QTextCharFormat f;
    f.setObjectType(CHART_OBJECT);
    f.setProperty(CHART_POINTS, QVariant::fromValue(pts));
    f.setProperty(CHART_LABELS, labels);
    cur_.insertText(QString(QChar::ObjectReplacementCharacter), f);
  }

  QTextCursor& cursor() { return cur_; }

  // The number of the block the next element starts.
  int next_block() const { return first_ ? 0 : doc_.blockCount(); }
  // What was added since `next_block()` gave `first` should share a page.
  void keep_together(int first) { groups_.push_back({first, doc_.blockCount() - 1}); }

  // Moves each group that would straddle two pages to the next page, when
  // it fits on one and the space it leaves behind is at most a third of a
  // page; a group that would leave more behind breaks (tables between
  // rows) instead. Groups are taken in order: a move only shifts what
  // follows. Needs the page size set.
  void keep_groups_together() {
    const double page = doc_.pageSize().height();
    if (page <= 0) return;
    QAbstractTextDocumentLayout* layout = doc_.documentLayout();
    for (const Group& g : groups_) {
      QTextBlock first = doc_.findBlockByNumber(g.first), last = doc_.findBlockByNumber(g.last);
      if (!first.isValid() || !last.isValid()) continue;
      // A group ending with a table ends with the empty paragraph the
      // table leaves after it, so its bottom counts the table too.
      const double top = layout->blockBoundingRect(first).top();
      const double bottom = layout->blockBoundingRect(last).bottom();
      const double page_end = (std::floor(top / page) + 1) * page;
      if (bottom <= page_end || bottom - top > page || page_end - top > page / 3) continue;
      QTextCursor c(first);
      QTextBlockFormat f = first.blockFormat();
      f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
      c.setBlockFormat(f);
      // The layout redone in part after a format change can leave blocks
      // further down without their lines (drawn as blank space): laying
      // out the whole document again keeps every block drawn.
      doc_.setPageSize(doc_.pageSize());
    }
  }

  void new_block(const QTextBlockFormat& b, const QTextCharFormat& cf) {
    cur_.movePosition(QTextCursor::End);
    if (first_) {
      cur_.setBlockFormat(b);
      cur_.setBlockCharFormat(cf);
      first_ = false;
    } else {
      cur_.insertBlock(b, cf);
    }
  }

 private:
  double k_;
  QTextDocument doc_;
  QTextCursor cur_;
  bool first_ = true;
  struct Group {
    int first, last;  // block numbers
  };
  std::vector<Group> groups_;
  QTextCharFormat body_, small_, title_, h2_, h3_, h4_;
  std::unique_ptr<ChartObject> chart_;
};

QColor status_color(ThermalLevel status) {
  if (status == ThermalLevel::bad) return C_BAD;
  if (status == ThermalLevel::warn) return C_WARN;
  return C_OK;
}

// A one-row table whose cells carry only top (and bottom) rules: the page
// header and the signature row.
QTextTable* ruled_row(PdfDoc& d, const std::vector<double>& widths, double padding, bool bottom_rule,
                      const QColor& rule) {
  QTextTableFormat tf;
  tf.setBorder(0);
  tf.setCellSpacing(0);
  tf.setCellPadding(d.px(padding));
  QList<QTextLength> cw;
  for (double w : widths) cw << QTextLength(QTextLength::FixedLength, d.px(w));
  tf.setColumnWidthConstraints(cw);
  d.new_block(QTextBlockFormat(), d.body());
  QTextTable* t = d.cursor().insertTable(1, static_cast<int>(widths.size()), tf);
  for (int col = 0; col < static_cast<int>(widths.size()); ++col) {
    QTextTableCell cell = t->cellAt(0, col);
    QTextTableCellFormat f = cell.format().toTableCellFormat();
    f.setTopBorder(HAIRLINE);
    f.setTopBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setTopBorderBrush(rule);
    if (bottom_rule) {
      f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
      f.setBottomBorder(HAIRLINE);
      f.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      f.setBottomBorderBrush(rule);
    }
    f.setLeftBorder(0);
    f.setRightBorder(0);
    cell.setFormat(f);
  }
  return t;
}

// Header: logo, company block, order block between two thin rules.
void compose_header(PdfDoc& d, const ReportView& v) {
  QTextTable* t = ruled_row(d, {80, 520, 160}, 3, true, QColor("#808080"));
  if (auto logo = logo_path(&v.identity)) {
    QImage img(q(path_utf8(*logo)));
    if (!img.isNull()) {
      QString name = "orv-logo";
      d.doc().addResource(QTextDocument::ImageResource, QUrl(name), img);
      QTextImageFormat imf;
      imf.setName(name);
      imf.setWidth(d.px(64));
      imf.setHeight(d.px(58));
      t->cellAt(0, 0).firstCursorPosition().insertImage(imf);
    }
  }
  // The customer reaches the shop by WhatsApp on the contact phone.
  std::string fone = v.client ? v.fone + " (WhatsApp)" : v.fone;
  QTextCursor cc = t->cellAt(0, 1).firstCursorPosition();
  cc.insertText(qc(v.shop_name), d.h3());
  std::vector<std::string> lines{"CNPJ: " + v.cnpj, v.endereco, "E-mail: " + v.email + " - Fone: " + fone};
  if (!v.client) lines.push_back("Responsável: " + v.responsavel);
  for (const auto& l : lines) {
    cc.insertBlock(d.block_for(d.small()), d.small());
    cc.insertText(qc(l), d.small());
  }
  QTextCursor oc = t->cellAt(0, 2).firstCursorPosition();
  oc.insertText(v.numero.empty() ? QString() : qc("N° OS: " + v.numero), d.h4());
  oc.insertBlock(d.block_for(d.small()), d.small());
  oc.insertText(qc("Emissão: " + v.emissao), d.small());
  if (!v.codigo.empty()) {
    oc.insertBlock(d.block_for(d.small()), d.small());
    oc.insertText(qc("Código de verificação: " + v.codigo), d.small());
  }
  d.cursor().movePosition(QTextCursor::End);
}

// Title, verdict line, counts, the data rows and the conclusion.
void compose_summary(PdfDoc& d, const ReportView& v) {
  const Summary& sum = v.summary;
  d.space(6);
  d.para(TITULO, d.title(), 0, 6, Qt::AlignHCenter);
  d.heading(v.report->meta.data + "  |  Veredito: " + sum.veredito, d.h3());
  d.para(fmt::format("{} passaram, {} falharam, {} ignorados/interrompidos | duração {} | temperatura máxima {} | "
                     "verificações {} (erros: {})",
                     sum.passou, sum.falhou, sum.ignorado, format_duration(sum.duracao),
                     format_number(sum.temp_max, 0, " C"), sum.checks, sum.erros_verif),
         d.body(), 0, 4);
  // A run on a software rasteriser did not test the card: said right under
  // the verdict, as on the page.
  const auto notice = software_notice_paragraphs(v.report->meta);
  for (std::size_t i = 0; i < notice.size(); ++i)
    d.para(i == 0 ? "⚠ " + notice[i] : notice[i], i == 0 ? d.h4() : d.body(), 0, 3);
  d.heading(v.data_heading, d.h2());
  std::vector<std::vector<PdfDoc::Cell>> rows;
  for (const auto& [k, val] : v.data_rows) rows.push_back({{k}, {val}});
  d.table({200, 560}, rows, false);
  d.space(6);
  d.lead_lines("Conclusão", v.conclusions, "• ");
  d.space(4);
}

// Thermal table, GPU alerts, the thermal note and the technician's remarks.
void compose_findings(PdfDoc& d, const ReportView& v) {
  if (const auto& items = v.findings.thermal) {
    d.heading("Avaliação térmica (limites do fabricante)", d.h3());
    std::vector<std::vector<PdfDoc::Cell>> tr{{{"Sensor"}, {"Máx."}, {"Faixa normal"}, {"Limite fabricante"}, {"Situação"}}};
    for (const auto& it : *items)
      tr.push_back({{it.label},
                    {fmt::format("{:.0f} °C", it.max)},
                    {fmt::format("até {} °C", it.ok_ate)},
                    {fmt::format("{} °C", it.limite)},
                    {status_name(it.status), status_color(it.status)}});
    d.table({150, 80, 120, 130, 130}, tr, true);
    d.space(4);
  }
  if (!v.findings.alerts.empty()) {
    d.heading("Alertas da GPU", d.h3());
    std::vector<std::vector<PdfDoc::Cell>> ar{{{"Nível"}, {"Alerta"}, {"Detalhe"}}};
    for (const auto& a : v.findings.alerts) {
      bool red = a.nivel == AlertLevel::bad;
      ar.push_back({{red ? "VERMELHO" : "LARANJA", red ? C_BAD : C_WARN}, {a.titulo}, {a.detalhe}});
    }
    d.table({70, 180, 510}, ar, true);
    d.space(4);
  } else {
    d.para("Alertas da GPU: nenhum comportamento anormal detectado.", d.body(), 0, 4);
  }
  if (v.any_info) d.para(std::string("Sobre temperatura e redução automática de clock: ") + NOTA_TERMICA, d.body(), 0, 4);
  const auto& obs = v.report->meta.os.obs;
  if (obs && !obs->empty()) d.para("Observações do técnico: " + *obs, d.body(), 0, 4);
}

// Earlier sessions of this card, what changed, and the model comparison.
void compose_history(PdfDoc& d, const ReportView& v) {
  const HistoryView& h = v.history;
  if (h.has_card()) {
    d.heading(HISTORY_HEADING, d.h3());
    d.para(h.lead, d.small(), 0, 2);
    std::vector<std::vector<PdfDoc::Cell>> rows{{}};
    for (const auto& head : h.headers) rows[0].push_back({head});
    for (const auto& r : h.rows) {
      std::vector<PdfDoc::Cell> row{{r.data}};
      if (!v.client) row.push_back({r.os});
      row.push_back({r.veredito});
      row.push_back({r.temp_max});
      row.push_back({join(r.figuras, "; ")});
      rows.push_back(std::move(row));
    }
    if (v.client) d.table({120, 160, 110, 370}, rows, true);
    else d.table({120, 50, 130, 70, 390}, rows, true);
    d.space(4);
    d.lead_lines(v.client ? "O que mudou desde o último teste" : "Mudanças", h.changes, "• ");
    d.space(4);
  }
  if (!h.model.empty()) {
    d.heading(MODEL_HEADING, d.h3());
    for (const auto& [name, line] : h.model) d.para("• " + name + ": " + line, d.body(), 0, 2);
    d.space(4);
  }
}

void compose_system(PdfDoc& d, const ReportView& v) {
  d.space(8);
  d.heading("GPU", d.h2());
  d.kv(v.report->system.gpu, 200, 560);
  d.space(6);
  d.heading("Sistema", d.h2());
  d.kv(v.report->system.sistema, 200, 560);
  d.space(8);
}

void compose_segment_table(PdfDoc& d, const ReportView& v) {
  d.heading("Segmentos executados", d.h2());
  std::vector<std::vector<PdfDoc::Cell>> seg{
      {{"#"}, {"Teste"}, {"Status"}, {"Tempo"}, {"FPS med/min/max"}, {"Temp C min/med/max"}, {"Verif ok/erros"}}};
  for (const auto& s : v.segments) {
    const TestResult& r = *s.result;
    seg.push_back({{std::to_string(s.position)},
                   {r.nome},
                   {r.status},
                   {format_duration(r.duracao)},
                   {r.fps ? fmt::format("{:.1f}/{:.1f}/{:.1f}", r.fps->avg, r.fps->min, r.fps->max) : "-"},
                   {sensor_cell(r.sensors, SensorColumn::temp)},
                   {r.verificacao ? fmt::format("{}/{}", r.verificacao->checks, r.verificacao->erros) : "-"}});
  }
  d.table({24, 250, 70, 60, 120, 120, 80}, seg, true);
}

// Core temperature over the session, drawn in points.
void compose_temperature_chart(PdfDoc& d, const ReportView& v) {
  Series temps = downsample(v.session[SensorColumn::temp], 400);
  if (temps.size() <= 2) return;
  double xmax = 0, lo = temps.front().second, hi = lo;
  for (const auto& [t, val] : temps) {
    xmax = std::max(xmax, t);
    lo = std::min(lo, val);
    hi = std::max(hi, val);
  }
  if (xmax == 0) xmax = 1;
  double ymin = std::max(0.0, lo - 5), ymax = hi + 5;
  double span = std::max(ymax - ymin, 1.0);
  QPolygonF pts;
  for (const auto& [t, val] : temps) pts << QPointF(40 + t / xmax * 685, 20 + (val - ymin) / span * 135);
  d.space(8);
  d.heading("Temperatura durante a execução", d.h2());
  d.chart(pts, {qc(fmt::format("{:.0f} C", ymax)), qc(fmt::format("{:.0f} C", ymin)), qc(format_duration(xmax))});
}

void compose_details(PdfDoc& d, const ReportView& v) {
  // Each segment on one page; the section's heading with the first.
  int first = d.next_block();
  d.heading("Detalhes", d.h2());
  for (const auto& s : v.segments) {
    const TestResult& r = *s.result;
    d.para(fmt::format("{}. {} - {} ({})", s.position, r.nome, r.status, format_duration(r.duracao)), d.h4(), 4, 1);
    for (const auto& w : r.warnings) d.para("! " + w, d.small());
    if (r.info)
      for (const auto& n : *r.info) d.para("i " + n, d.small());
    if (r.erro && !trim(*r.erro).empty()) d.para(last_line(*r.erro), d.small());
    if (!s.detector_proof.empty()) d.para(s.detector_proof, d.small());
    for (const auto& line : s.vram_reading) d.para("• " + line, d.small());
    if (r.metrics.is_object() && !r.metrics.empty()) d.kv(r.metrics, 220, 540);
    d.keep_together(first);
    first = d.next_block();
  }
}

void compose_signatures(PdfDoc& d, const ReportView& v) {
  if (v.client) return;
  d.space(40);
  QTextTable* t = ruled_row(d, {380, 380}, 0, false, Qt::black);
  const auto& cliente = v.report->meta.os.cliente;
  const std::string texts[2] = {"Assinatura do Técnico Responsável: " + v.signer,
                                "Ciente do Cliente: " + (cliente ? *cliente : std::string())};
  for (int col = 0; col < 2; ++col) {
    QTextTableCell cell = t->cellAt(0, col);
    QTextTableCellFormat f = cell.format().toTableCellFormat();
    f.setTopPadding(d.px(8));
    f.setLeftPadding(d.px(6));
    f.setRightPadding(d.px(6));
    cell.setFormat(f);
    cell.firstCursorPosition().insertText(qc(texts[col]), d.body());
  }
  d.cursor().movePosition(QTextCursor::End);
}

void compose(PdfDoc& d, const ReportView& v) {
  compose_header(d, v);
  compose_summary(d, v);
  compose_history(d, v);
  compose_findings(d, v);
  compose_system(d, v);
  compose_segment_table(d, v);
  compose_temperature_chart(d, v);
  compose_details(d, v);
  compose_signatures(d, v);
}

}  // namespace

namespace detail {

PdfOutcome pdf_via_qt(const ReportView& view, const fs::path& pdf) {
  try {
    const Report& report = *view.report;
    std::string why;
    if (!ensure_gui_app(why)) return {false, std::string(PDF_WRITER) + " falhou: " + why};

    // Document units are screen pixels; the page printed is the writer's
    // area inside its margins, scaled to fit.
    double dpi = 96;
    if (QScreen* s = QGuiApplication::primaryScreen()) dpi = s->logicalDotsPerInchY();
    const double k = dpi / 72.0;

    QPdfWriter writer(q(path_utf8(pdf)));
    writer.setTitle(q(TITULO));
    writer.setCreator(q(report.meta.app.value_or("Orvalen GPU Benchmark")));
    QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(24, 24, 24, 24),
                       QPageLayout::Point);
    writer.setPageLayout(layout);
    QRectF area = layout.paintRect(QPageLayout::Point);

    PdfDoc d(k);
    compose(d, view);
    d.finish();
    d.doc().setPageSize(QSizeF(area.width() * k, area.height() * k));
    d.keep_groups_together();

    std::error_code ec;
    fs::remove(pdf, ec);
    d.doc().print(&writer);
    if (!fs::is_regular_file(pdf, ec) || fs::file_size(pdf, ec) == 0)
      return {false, std::string(PDF_WRITER) + " falhou: não foi possível gravar " + path_utf8(pdf)};
    return {true, std::string("PDF gerado com ") + PDF_WRITER + " (versão simplificada)"};
  } catch (const std::exception& e) {
    return {false, std::string(PDF_WRITER) + " falhou: " + e.what()};
  } catch (...) {
    return {false, std::string(PDF_WRITER) + " falhou: erro desconhecido"};
  }
}

PdfOutcome pdf_via_qt(const Report& report, const fs::path& pdf) {
  try {
    // The code of the record as stored beside the PDF, when it is there.
    std::string code = results_file_code(pdf.parent_path());
    return pdf_via_qt(make_report_view(report, std::nullopt, code.empty() ? std::nullopt : std::optional(code)), pdf);
  } catch (const std::exception& e) {
    return {false, std::string(PDF_WRITER) + " falhou: " + e.what()};
  } catch (...) {
    return {false, std::string(PDF_WRITER) + " falhou: erro desconhecido"};
  }
}

}  // namespace detail

std::string pdf_writer_problem() {
  try {
    std::string why;
    if (!ensure_gui_app(why)) return why;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    {
      QPdfWriter writer(&out);
      QPainter p;
      if (!p.begin(&writer)) return "não foi possível começar um documento";
      p.drawText(QPointF(100, 100), QStringLiteral("Relatório: verificação concluída"));
      p.end();
    }
    if (!bytes.startsWith("%PDF") || !bytes.contains("%%EOF")) return "o documento de teste saiu incompleto";
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace orv

#include "pdf_writer_qt.moc"
