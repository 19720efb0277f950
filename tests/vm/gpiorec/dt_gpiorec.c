// SPDX-License-Identifier: GPL-2.0
/*
 * A 16-line GPIO chip for the VM test that drives nothing and remembers every level change the kernel
 * hands it, in order. /sys/kernel/debug/dt_gpiorec/changes lists them, one per line:
 *   O offset level        direction_output (a line requested as output, with its first level)
 *   S offset level        set (one line)
 *   M mask levels         set_multiple (hex; the lines in mask take the levels)
 * Writing anything to the file empties the list.
 *
 * It can also play the LCD module on its lines (lcdmodel.h, shared with the software FT232H), so that a
 * program reading D0-D7 as inputs gets the module's answers:
 *   echo "FAULT KB LINES" > /sys/kernel/debug/dt_gpiorec/module
 * FAULT healthy, d3-stuck-0, d4-d5-swapped or none; KB 8, 16, 32 or 64; LINES the offsets of D0-D7, /WR, A0,
 * /RD, /CS, RES as --gpio lists them ("off" ends it). Reading the file gives what the module saw, and
 * /sys/kernel/debug/dt_gpiorec/unsafe counts the safety faults: D0-D7 driven while /RD is low, /WR and /RD
 * low together. A line that is not an output reads as pulled up.
 */
#include <linux/debugfs.h>
#include <linux/gpio/driver.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/timekeeping.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>

#include "lcdmodel.h"

#define REC_LINES 16

static unsigned int capacity = 1 << 20;
module_param(capacity, uint, 0444);
MODULE_PARM_DESC(capacity, "changes kept; later ones are counted as lost");

struct change {
	char kind;
	u16 mask;
	u16 levels;
};

static struct change *changes;
static unsigned int used;
static unsigned int lost;
static u16 levels;
static u16 outputs;
static DEFINE_SPINLOCK(lock);

static struct lcd_model *module;
static int module_on;
static int roles[13]; /* D0-D7, /WR, A0, /RD, /CS, RES */
static unsigned long unsafe_counts[2];

static int line_level(int role)
{
	u16 bit = BIT(roles[role]);

	return !(outputs & bit) || (levels & bit);
}

/* Called with the lock held, after every change of a level or a direction. */
static void module_update(void)
{
	struct lcd_pins p = { 0 };
	int i, began;

	if (!module_on)
		return;
	for (i = 0; i < 8; ++i) {
		if (levels & BIT(roles[i]))
			p.data |= BIT(i);
		if (outputs & BIT(roles[i]))
			p.drive |= BIT(i);
	}
	p.wr = line_level(8);
	p.a0 = line_level(9);
	p.rd = line_level(10);
	p.cs = line_level(11);
	p.res = line_level(12);
	began = lcd_set_pins(module, &p, ktime_get_ns());
	if (began & LCD_DRIVE_WHILE_RD)
		unsafe_counts[0]++;
	if (began & LCD_WR_AND_RD)
		unsafe_counts[1]++;
}

static struct platform_device *pdev;
static struct dentry *dir;

static void remember(char kind, u16 mask, u16 value)
{
	unsigned long flags;

	spin_lock_irqsave(&lock, flags);
	levels = (levels & ~mask) | (value & mask);
	if (kind == 'O')
		outputs |= mask;
	if (used < capacity)
		changes[used++] = (struct change){ kind, mask, value & mask };
	else
		lost++;
	module_update();
	spin_unlock_irqrestore(&lock, flags);
}

static int rec_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return (outputs & BIT(offset)) ? GPIO_LINE_DIRECTION_OUT : GPIO_LINE_DIRECTION_IN;
}

static int rec_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	unsigned long flags;

	spin_lock_irqsave(&lock, flags);
	outputs &= ~BIT(offset);
	module_update();
	spin_unlock_irqrestore(&lock, flags);
	return 0;
}

static int rec_direction_output(struct gpio_chip *gc, unsigned int offset, int value)
{
	remember('O', BIT(offset), value ? BIT(offset) : 0);
	return 0;
}

static int rec_get(struct gpio_chip *gc, unsigned int offset)
{
	unsigned long flags;
	int level, i;

	spin_lock_irqsave(&lock, flags);
	level = !!(levels & BIT(offset));
	if (module_on && !(outputs & BIT(offset))) {
		for (i = 0; i < 8; ++i)
			if (roles[i] == offset)
				level = (lcd_read(module, ktime_get_ns()) >> i) & 1;
	}
	spin_unlock_irqrestore(&lock, flags);
	return level;
}

static void rec_set(struct gpio_chip *gc, unsigned int offset, int value)
{
	remember('S', BIT(offset), value ? BIT(offset) : 0);
}

static void rec_set_multiple(struct gpio_chip *gc, unsigned long *mask, unsigned long *bits)
{
	remember('M', *mask & 0xffff, *bits & 0xffff);
}

static struct gpio_chip chip = {
	.label = "dt-gpiorec",
	.owner = THIS_MODULE,
	.base = -1,
	.ngpio = REC_LINES,
	.can_sleep = false,
	.get_direction = rec_get_direction,
	.direction_input = rec_direction_input,
	.direction_output = rec_direction_output,
	.get = rec_get,
	.set = rec_set,
	.set_multiple = rec_set_multiple,
};

static void *changes_start(struct seq_file *s, loff_t *pos)
{
	return *pos < used ? pos : NULL;
}

static void *changes_next(struct seq_file *s, void *v, loff_t *pos)
{
	++*pos;
	return *pos < used ? pos : NULL;
}

static void changes_stop(struct seq_file *s, void *v)
{
}

static int changes_show(struct seq_file *s, void *v)
{
	const struct change *c = &changes[*(loff_t *)v];

	if (c->kind == 'M')
		seq_printf(s, "M %04x %04x\n", c->mask, c->levels);
	else
		seq_printf(s, "%c %u %u\n", c->kind, __ffs(c->mask), c->levels ? 1 : 0);
	if (*(loff_t *)v + 1 == used && lost)
		seq_printf(s, "# lost %u\n", lost);
	return 0;
}

static const struct seq_operations changes_sops = {
	.start = changes_start,
	.next = changes_next,
	.stop = changes_stop,
	.show = changes_show,
};

static int changes_open(struct inode *inode, struct file *file)
{
	return seq_open(file, &changes_sops);
}

static ssize_t changes_write(struct file *file, const char __user *buf, size_t len, loff_t *ppos)
{
	unsigned long flags;

	spin_lock_irqsave(&lock, flags);
	used = 0;
	lost = 0;
	spin_unlock_irqrestore(&lock, flags);
	return len;
}

static const struct file_operations changes_fops = {
	.owner = THIS_MODULE,
	.open = changes_open,
	.read = seq_read,
	.write = changes_write,
	.llseek = seq_lseek,
	.release = seq_release,
};

static int module_show(struct seq_file *s, void *v)
{
	unsigned long flags;

	spin_lock_irqsave(&lock, flags);
	if (module_on)
		seq_printf(s, "%lu bytes written, %lu read, %lu status reads, %lu samples\n", module->writes,
			   module->reads, module->status_reads, module->samples);
	else
		seq_puts(s, "off\n");
	spin_unlock_irqrestore(&lock, flags);
	return 0;
}

static int module_open(struct inode *inode, struct file *file)
{
	return single_open(file, module_show, NULL);
}

static ssize_t module_write(struct file *file, const char __user *buf, size_t len, loff_t *ppos)
{
	static const char *const faults[] = { "healthy", "d3-stuck-0", "d4-d5-swapped", "none",
					      "a0-stuck-low", "a0-stuck-high", "no-clock", "slow" };
	char text[96], name[16], lines[64];
	unsigned int kb, i;
	int fault = -1, r[13], n;
	unsigned long flags;

	if (len >= sizeof(text) || copy_from_user(text, buf, len))
		return -EINVAL;
	text[len] = 0;
	if (sysfs_streq(text, "off")) {
		spin_lock_irqsave(&lock, flags);
		module_on = 0;
		spin_unlock_irqrestore(&lock, flags);
		return len;
	}
	if (sscanf(text, "%15s %u %63s", name, &kb, lines) != 3)
		return -EINVAL;
	for (i = 0; i < ARRAY_SIZE(faults); ++i)
		if (!strcmp(name, faults[i]))
			fault = i;
	n = sscanf(lines, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5],
		   &r[6], &r[7], &r[8], &r[9], &r[10], &r[11], &r[12]);
	if (fault < 0 || (kb != 8 && kb != 16 && kb != 32 && kb != 64) || n != 13)
		return -EINVAL;
	for (i = 0; i < 13; ++i)
		if (r[i] < 0 || r[i] >= REC_LINES)
			return -EINVAL;
	spin_lock_irqsave(&lock, flags);
	memcpy(roles, r, sizeof(roles));
	lcd_init(module, fault, kb);
	unsafe_counts[0] = unsafe_counts[1] = 0;
	module_on = 1;
	module_update();
	spin_unlock_irqrestore(&lock, flags);
	return len;
}

static const struct file_operations module_fops = {
	.owner = THIS_MODULE,
	.open = module_open,
	.read = seq_read,
	.write = module_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int unsafe_show(struct seq_file *s, void *v)
{
	seq_printf(s, "D0-D7 driven while /RD is low: %lu\n/WR and /RD low together: %lu\n", unsafe_counts[0],
		   unsafe_counts[1]);
	return 0;
}

static int unsafe_open(struct inode *inode, struct file *file)
{
	return single_open(file, unsafe_show, NULL);
}

static const struct file_operations unsafe_fops = {
	.owner = THIS_MODULE,
	.open = unsafe_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
};

static int __init rec_init(void)
{
	int ret;

	changes = vmalloc(array_size(capacity, sizeof(*changes)));
	module = vmalloc(sizeof(*module));
	if (!changes || !module) {
		vfree(changes);
		vfree(module);
		return -ENOMEM;
	}
	pdev = platform_device_register_simple("dt-gpiorec", -1, NULL, 0);
	if (IS_ERR(pdev)) {
		vfree(module);
		vfree(changes);
		return PTR_ERR(pdev);
	}
	chip.parent = &pdev->dev;
	ret = gpiochip_add_data(&chip, NULL);
	if (ret) {
		platform_device_unregister(pdev);
		vfree(module);
		vfree(changes);
		return ret;
	}
	dir = debugfs_create_dir("dt_gpiorec", NULL);
	debugfs_create_file("changes", 0600, dir, NULL, &changes_fops);
	debugfs_create_file("module", 0600, dir, NULL, &module_fops);
	debugfs_create_file("unsafe", 0400, dir, NULL, &unsafe_fops);
	return 0;
}

static void __exit rec_exit(void)
{
	debugfs_remove_recursive(dir);
	gpiochip_remove(&chip);
	platform_device_unregister(pdev);
	vfree(module);
	vfree(changes);
}

module_init(rec_init);
module_exit(rec_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Recording GPIO chip for the displaytest VM test");
