/*
 * Builds the register commands for item sales, their S fields and the adjustments that follow, all
 * on the shared ConversionRun. Each handler reads fields of run.line and leaves the line's command
 * in run.command, or sends extra commands at once with Emit. ReadItemModifiers has to run before
 * the sale, because the variant suffix and the totalAmountNext flag it stores in run.document are
 * used by the next PluLine. With inversion on, a returned item is copied into
 * run.state.pendingReturnItem instead of being left in run.command. A later COUP line may attach
 * its coupon to that held item, and HeldItemCommands turns the held item into its list of
 * commands.
 */
#include "conversion/ItemLines.h"

#include "conversion/DecimalText.h"
#include "conversion/Keywords.h"
#include "protocol/Commands.h"

namespace kalmar1::conversion {

namespace ecr = protocol::ecr;
namespace {

// True while a return item is being built with inversion on. The price modifier is then left off
// the command, because the held item keeps the price and HeldItemCommands writes it.
bool Inverting(const ConversionRun& run) {
    return run.options.invertDiscountsOnReturn && run.state.returnItem;
}

// Steps shared by SALE and PLUD: the item is sold and, outside a return document, a
// return item is announced with =r.
void StartItem(ConversionRun& run) {
    run.document.itemSold = true;
    if (!run.document.inReturnDocument) {
        const LineInput& line = run.line;
        // Only a SALE or PLU line with an R field is a return item. Inside a return document
        // returnItem is not touched and keeps its earlier value.
        run.state.returnItem =
            (line.Has(keys::kSale) || line.Has(keys::kPlu)) && line.Field(keys::kFieldR);
        if (run.state.returnItem) run.Emit(ecr::ReturnNextItem());
    }
}

// Department, price and quantity of the =R form.
void SaleBody(ConversionRun& run, PendingReturnItem& item) {
    const FieldValue n = run.line.Field(keys::kFieldN);
    const FieldValue p = run.line.Field(keys::kFieldP);
    const FieldValue q = run.line.Field(keys::kFieldQ);
    item.head = ecr::SaleHead(n);
    item.totalAmountForm = false;
    item.price = p.value_or("");
    // Without Q the quantity is "1", so multiplying by it leaves the price unchanged, and
    // quantityPart stays empty so no quantity modifier is added.
    item.quantity = q.value_or("1");
    item.quantityPart = q ? ecr::QuantityModifier(*q) : "";
    run.command = item.head;
    if (p && !Inverting(run)) run.command += ecr::PriceModifier(*p);
    run.command += item.quantityPart;
}

// Holds the item built in `item` back (inversion on, return item) or lets it go on.
void HoldIfReturned(ConversionRun& run, PendingReturnItem& item) {
    // With the option off, no item is ever held and run.command stays as it was built.
    if (!run.options.invertDiscountsOnReturn) return;
    if (run.state.returnItem) {
        item.held = true;
        // The item is copied here. Any change made after this call must go to
        // run.state.pendingReturnItem, which is what PluLine does with the variant and the code
        // line.
        run.state.pendingReturnItem = item;
        run.heldThisLine = true;
        // Clearing the command keeps the returned item off this line's output.
        run.command.clear();
    } else {
        run.ReleaseHeldItem();
    }
}

}  // namespace

void ReadItemModifiers(ConversionRun& run) {
    const LineInput& line = run.line;
    DocumentProgress& document = run.document;
    // On versioned firmware the first field present wins, checked in the order S1, S3, S2, S. Only
    // a plain S sets totalAmountNext.
    if (run.ecr.firmwareVersioned) {
        if (line.Has(keys::kFieldS1)) {
            document.variantSuffix = ecr::VariantModifier("2");
        } else if (line.Has(keys::kFieldS3)) {
            document.variantSuffix = ecr::VariantModifier("1");
            // The variant replaces the item just sent: take it (and its code line) back
            // from the list; the copy file keeps them.
            run.WithdrawLastCommand();
            // With article codes printed, the item was followed by its code line, so two
            // withdrawals are needed to reach the item itself.
            if (run.options.printArticleCode) run.WithdrawLastCommand();
        } else if (line.Has(keys::kFieldS2)) {
            document.variantSuffix = ecr::VariantModifier("3");
        } else if (line.Has(keys::kFieldS)) {
            document.totalAmountNext = true;
        }
    } else if (line.Has(keys::kFieldS)) {
        // PluLine reads this flag only on versioned group B registers, so here it only records the
        // S. Group B registers also get a lower subtotal at once.
        document.totalAmountNext = true;
        if (run.ecr.modelGroupB) run.Emit(ecr::SubtotalLower());
    }
}

void SaleLine(ConversionRun& run) {
    StartItem(run);
    PendingReturnItem item;
    SaleBody(run, item);
    HoldIfReturned(run, item);
}

void PluLine(ConversionRun& run) {
    StartItem(run);
    const LineInput& line = run.line;
    DocumentProgress& document = run.document;
    PendingReturnItem item;
    // The total-amount form needs group B, versioned firmware and an S read earlier. It clears the
    // flag, so only one PLU uses it.
    if (run.ecr.modelGroupB && document.totalAmountNext && run.ecr.firmwareVersioned) {
        const FieldValue n = line.Field(keys::kFieldN);
        const FieldValue p = line.Field(keys::kFieldP);
        const FieldValue q = line.Field(keys::kFieldQ);
        document.totalAmountNext = false;
        item.head = ecr::TotalAmountSaleHead(n);
        item.totalAmountForm = true;
        // The price sent is price times quantity: P 2.5 with Q 3 gives 7.5. A non-numeric Q counts
        // as 1, and no quantity modifier is added.
        item.quantity = q && IsNumericText(*q) ? *q : "1";
        item.price = p.value_or("");
        run.command = item.head;
        if (p && !Inverting(run)) {
            run.command += ecr::PriceModifier(MultiplyNumbers(*p, item.quantity));
        }
    } else {
        SaleBody(run, item);
    }
    // The text is added before HoldIfReturned, so a held item carries it in its copied rest.
    if (const FieldValue text = line.Field(keys::kFieldText)) {
        item.rest = ecr::TextModifier(*text);
        run.command += item.rest;
    }
    HoldIfReturned(run, item);
    if (!document.variantSuffix.empty()) {
        // A held item takes its variant with it rather than sending the suffix alone.
        if (run.heldThisLine) {
            run.state.pendingReturnItem.rest += document.variantSuffix;
        } else {
            run.command += document.variantSuffix;
        }
        document.variantSuffix.clear();
    }
    const FieldValue c = line.Field(keys::kFieldC);
    if (run.options.printArticleCode && c) {
        // Without a hold, the item's command is emitted now and the code line becomes this line's
        // command, so the code line comes right after the item.
        const std::string codeLine = ecr::TextLine(CodeInBrackets(*c));
        if (run.heldThisLine) {
            run.state.pendingReturnItem.codeLine = codeLine;
        } else {
            if (!run.command.empty()) run.Emit(run.command);
            run.command = codeLine;
        }
    }
}

std::vector<std::string> HeldItemCommands(const PendingReturnItem& item) {
    // The coupon goes into the price only when both the coupon and the price are present.
    // Otherwise the coupon's own command is added after the item and its code line.
    const bool couponInPrice = item.couponTaken && !item.coupon.empty() && !item.price.empty();
    std::string command = item.head;
    if (!item.price.empty()) {
        // Example: price 10, quantity 2 and coupon 3 give a price of 20 - 3 = 17 with no quantity
        // modifier. A coupon of 25 would give 0.
        const std::string amount = item.totalAmountForm || couponInPrice
                                       ? MultiplyNumbers(item.price, item.quantity)
                                       : item.price;
        command += ecr::PriceModifier(
            couponInPrice ? SubtractNumbersAtLeastZero(amount, item.coupon) : amount);
    }
    if (!couponInPrice) command += item.quantityPart;
    command += item.rest;
    std::vector<std::string> commands{command};
    if (!item.codeLine.empty()) commands.push_back(item.codeLine);
    if (item.couponTaken && !couponInPrice) commands.push_back(item.couponCommand);
    return commands;
}

void AdjustmentLines(ConversionRun& run) {
    // When a line carries several of these keywords, each one overwrites run.command, so the last
    // one checked is kept. Every subtotal already emitted stays.
    if (run.document.inReturnDocument) return;
    const LineInput& line = run.line;
    const auto text = [&line] { return line.Field(keys::kFieldText); };
    if (line.Has(keys::kItemPercentDiscount)) {
        run.command = ecr::PercentDiscount(line.Field(keys::kFieldPercent), text());
    }
    if (line.Has(keys::kItemPercentSurcharge)) {
        run.command = ecr::PercentSurcharge(line.Field(keys::kFieldPercent), text());
    }
    if (line.Has(keys::kSubtotalSurcharge)) {
        // The subtotal command is emitted before the surcharge, so the surcharge comes right after
        // a subtotal.
        run.Emit(ecr::Subtotal());
        run.command = ecr::AmountSurcharge(line.Field(keys::kFieldV), text());
    }
    if (line.HasOrAlone(keys::kItemSurcharge)) {
        run.command = ecr::ItemSurcharge(line.Field(keys::kFieldV), text());
    }
    if (line.Has(keys::kSubtotalPercentDiscount)) {
        run.Emit(ecr::Subtotal());
        run.command = ecr::PercentDiscount(line.Field(keys::kFieldPercent), text());
    }
    if (line.Has(keys::kSubtotalPercentSurcharge)) {
        run.Emit(ecr::Subtotal());
        run.command = ecr::PercentSurcharge(line.Field(keys::kFieldPercent), text());
    }
    if (line.Has(keys::kCoupon)) {
        const FieldValue v = line.Field(keys::kFieldV);
        run.command = ecr::AmountDiscount(v, text());
        PendingReturnItem& held = run.state.pendingReturnItem;
        // A coupon joins a held item only once: couponTaken blocks a second coupon, and returnItem
        // is cleared after every coupon.
        if (run.options.invertDiscountsOnReturn && run.state.returnItem && held.held &&
            !held.couponTaken) {
            held.couponTaken = true;
            held.coupon = v.value_or("");
            held.couponCommand = run.command;
            run.command.clear();
        }
        run.state.returnItem = false;
    }
    if (line.Has(keys::kSubtotalDiscount)) {
        // Group A registers inside an invoice block get no subtotal before this discount.
        if (!(run.ecr.modelGroupA && run.state.InInvoiceBlock)) run.Emit(ecr::Subtotal());
        run.command = ecr::AmountDiscount(line.Field(keys::kFieldV), text());
    }
}

}  // namespace kalmar1::conversion
